// The capture tool run whole, as a user runs it: the pictures it writes and what is in them; and
// frame_bench where a run of either ends unfinished.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#include <signal.h>

#include "AoMode.h"
#include "FileBytes.h"
#include "FrameMath.h"
#include "GlTestContext.h"
#include "Pictures.h"
#include "SteppedRun.h"
#include "TempDir.h"
#include "ToolRun.h"

namespace fs = std::filesystem;
using namespace cinder;

namespace {

struct Capture : ToolRun {
    double seconds = 0;  // wall time of the whole run
};

// Runs capture from the working directory (the run folder, where the character is).
Capture runCapture(const TempDir& dir, const std::vector<std::string>& args)
{
    const auto start = std::chrono::steady_clock::now();
    Capture c{runTool(dir.path(), TRELLUME_CAPTURE, args, "SDL_AUDIODRIVER=dummy", 600)};
    c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return c;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        all.push_back(line);
    return all;
}

// The lines naming pictures in the folder; the character's messages share standard output.
std::vector<std::string> pictureLines(const std::string& out, const fs::path& folder)
{
    std::vector<std::string> pictures;
    for (const std::string& line : lines(out))
        if (line.rfind(folder.string(), 0) == 0)
            pictures.push_back(line);
    return pictures;
}

std::vector<std::string> progressLines(const std::string& err)
{
    std::vector<std::string> progress;
    for (const std::string& line : lines(err))
        if (line.rfind("capture: ", 0) == 0)
            progress.push_back(line);
    return progress;
}

}  // namespace

// Every asked time once, under its own name, at the asked size; the same time twice (-0 among
// them) is one picture. The show opens black with Color on and on the picture with it off, so
// a setting reaches the pictures; a run of more than a few seconds says how far it is.
TEST(CaptureRun, WritesEachAskedTimeOnceAtTheAskedSize)
{
    const TempDir dir("capture-run");
    const fs::path shown = dir / "shown", plain = dir / "plain";
    const Capture run =
        runCapture(dir, {"--size", "64x36", "--out", shown.string(), "--step", "0.01", "3", "0.5", "-0", "3.0", "0"});
    // 1e246 has a name as long as most file systems take: 255 characters.
    const Capture colorOff = runCapture(
        dir, {"--size", "48x30", "--out", plain.string(), "--set", "Color=false", "--step", "1e246", "0", "1e246"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(colorOff.status, 0) << colorOff.err;

    const std::set<std::string> names = {"0.000.png", "0.500.png", "3.000.png"};
    std::vector<std::string> expected;
    for (const std::string& name : names)
        expected.push_back((shown / name).string());
    EXPECT_EQ(pictureLines(run.out, shown), expected);
    EXPECT_EQ(folderNames(shown), names);
    for (const std::string& path : expected) {
        SCOPED_TRACE(path);
        const Surface8u s = loadPicture(path);
        EXPECT_EQ(s.getWidth(), 64);
        EXPECT_EQ(s.getHeight(), 36);
    }
    const Surface8u opening = loadPicture(shown / "0.000.png"), whole = loadPicture(plain / "0.000.png");
    EXPECT_EQ(brightness(opening), 0.0) << "the first frame of the show is drawn at full brightness";
    EXPECT_EQ(whole.getWidth(), 48);
    EXPECT_EQ(whole.getHeight(), 30);
    EXPECT_GT(brightness(whole), 10.0) << "Color off shows no picture at 0 s";
    const fs::path longest = plain / timeName(1e246);
    EXPECT_EQ(longest.filename().string().size(), 255u);
    EXPECT_EQ(pictureLines(colorOff.out, plain), (std::vector<std::string>{(plain / "0.000.png").string(), longest}));
    EXPECT_EQ(loadPicture(longest).getWidth(), 48);
    EXPECT_GT(brightness(loadPicture(shown / "3.000.png")), 0.0);

    // 302 frames; their lines are the progress alone, and a run that took long after its start-up
    // (measured by the two-frame run) has some.
    const std::vector<std::string> progress = progressLines(run.err);
    for (const std::string& line : progress) {
        double reached = -1;
        int written = -1, end = 0;
        const bool read = std::sscanf(line.c_str(), "capture: %lf of 3.000 s, %d of 3 pictures written%n", &reached,
                                      &written, &end) == 2;
        EXPECT_TRUE(read && std::size_t(end) == line.size() && reached >= 0 && reached <= 3 && written >= 0 &&
                    written <= 3)
            << line;
    }
    EXPECT_TRUE(progressLines(colorOff.err).empty()) << colorOff.err;
    if (run.seconds - colorOff.seconds > 6.0) {
        EXPECT_FALSE(progress.empty()) << "no progress in " << run.seconds << " s";
    }
}

// A window the GL has no targets for shows only once it runs: no picture and no table, an error,
// and no folder left that the run made.
TEST(CaptureRun, AFrameWithoutRenderTargetsEndsTheRunAsAFailure)
{
    GLint maxSize = 0;
    gltest::withGl([&] { glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize); });
    ASSERT_GT(maxSize, 0);
    // As wide as the GL's largest texture: the G-buffer's border makes it wider still.
    const glm::ivec2 window(std::min(maxSize, 16384), 16);  // SDL's widest window
    if (targetsFit(computeTargetSizes(window, true, AoSao), maxSize))
        GTEST_SKIP() << "every window SDL opens has targets here";
    const TempDir dir("capture-run");
    const std::string wide = std::to_string(window.x) + "x" + std::to_string(window.y);
    const Capture run = runCapture(dir, {"--size", wide, "--out", (dir / "out").string(), "1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("capture: no render targets at 0.000 s: nothing was drawn\n"), std::string::npos) << run.err;
    EXPECT_EQ(pictureLines(run.out, dir / "out"), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(dir / "out"));

    const ToolRun bench = runTool(dir.path(), TRELLUME_FRAME_BENCH, {"--size", wide, "--frames", "1", "1"},
                                  "SDL_AUDIODRIVER=dummy", 600);
    EXPECT_EQ(bench.status, 1);
    EXPECT_NE(bench.err.find("frame_bench: no render targets at 0.000 s: nothing was drawn\n"), std::string::npos)
        << bench.err;
    EXPECT_EQ(bench.out.find("| pass"), std::string::npos) << bench.out;
}

// A run a signal stops is no success: it says how far it got and exits as a shell reports the
// signal, and what it wrote stays whole. capture is stopped after its first picture, frame_bench
// before its first frame; neither goes on, nor reports as if the run were whole.
TEST(CaptureRun, ASignalEndsTheRunUnfinished)
{
    const TempDir dir("capture-run");
    const fs::path shots = dir / "shots";
    const std::string first = (shots / "0.000.png").string() + "\n";
    const ToolRun run = runToolAndSignal(
        dir.path(), TRELLUME_CAPTURE, {"--size", "64x36", "--out", shots.string(), "0", "500", "1000"},
        "SDL_AUDIODRIVER=dummy", SIGINT,
        [&](pid_t, const std::string& out) { return out.find(first) != std::string::npos; });
    EXPECT_EQ(run.status, 128 + SIGINT) << run.err;
    // The sanitizer build reports its suppressions after it.
    std::vector<std::string> stopped;
    for (const std::string& line : lines(run.err))
        if (line.rfind("capture: stopped at ", 0) == 0)
            stopped.push_back(line);
    ASSERT_EQ(stopped.size(), 1u) << run.err;
    double stoppedAt = -1;
    int end = 0;
    EXPECT_TRUE(std::sscanf(stopped[0].c_str(), "capture: stopped at %lf s: 1 of 3 pictures written%n", &stoppedAt,
                            &end) == 1 &&
                std::size_t(end) == stopped[0].size() && stoppedAt >= 0 && stoppedAt < 500)
        << run.err;
    EXPECT_EQ(folderNames(shots), std::set<std::string>{"0.000.png"});
    const Surface8u picture = loadPicture(shots / "0.000.png");
    EXPECT_EQ(picture.getWidth(), 64);
    EXPECT_EQ(picture.getHeight(), 36);

    const ToolRun bench = runToolAndSignal(
        dir.path(), TRELLUME_FRAME_BENCH, {"--size", "64x36", "0", "20"}, "SDL_AUDIODRIVER=dummy", SIGTERM,
        [](pid_t pid, const std::string&) { return handlesSignal(pid, TRELLUME_FRAME_BENCH, SIGTERM); });
    EXPECT_EQ(bench.status, 128 + SIGTERM) << bench.err;
    EXPECT_NE(bench.err.find("frame_bench: stopped at 0.000 s: 0 of 2 times measured\n"), std::string::npos)
        << bench.err;
    EXPECT_EQ(bench.out.find("| pass"), std::string::npos) << bench.out;
}
