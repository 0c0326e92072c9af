// The capture and frame_bench tools' refusals: every bad argument is refused before the demo
// starts (the runs here have no display, so a demo that started would fail otherwise), in one
// line or that line and the usage, with the status of an argument error, and nothing written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "TempDir.h"
#include "ToolRun.h"

namespace fs = std::filesystem;

namespace {

using toolrun::quoted;

const char* const kNoDisplay = "-u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy";

// Runs capture with no display, after "--size 64x36".
ToolRun runWithoutDisplay(const TempDir& dir, std::vector<std::string> args)
{
    args.insert(args.begin(), {"--size", "64x36"});
    return runTool(dir.path(), TRELLUME_CAPTURE, args, kNoDisplay);
}

}  // namespace

TEST(CaptureArguments, AreRefusedBeforeTheDemoStarts)
{
    const TempDir dir("capture-arguments");
    const fs::path file = dir / "file", pictures = dir / "pictures";
    writeFileBytes(file, "not a folder\n");
    const std::string usage =
        "usage: capture --size WxH --out DIR [--step S] [--set \"Label=value\" ...] T1 T2 ...\n"
        "times in seconds; the clock steps from 0 to each by S (default 1); a run draws at most 20000 frames\n";
    struct Case {
        std::vector<std::string> args;  // after --size
        std::string message;
        bool withUsage;
    };
    const auto out = [&](const fs::path& folder, std::vector<std::string> rest) {
        rest.insert(rest.begin(), {"--out", folder.string()});
        return rest;
    };
    const auto times = [&](std::vector<std::string> rest) { return out(pictures, rest); };
    const Case cases[] = {
        {out(file, {"1"}), quoted(file.string()) + " is not a folder", false},
        {out(file / "sub", {"1"}), "cannot create the folder " + quoted((file / "sub").string()) + ": Not a directory",
         false},
        {out("/dev/null", {"1"}), "'/dev/null' is not a folder", false},
        {times({"nan"}), "cannot read 'nan'", true},
        {times({"1", "-nan"}), "cannot read '-nan'", true},
        {times({"NAN(1)"}), "cannot read 'NAN(1)'", true},
        {times({"inf"}), "cannot read 'inf'", true},
        {times({"-Infinity"}), "cannot read '-Infinity'", true},
        {times({"1e999"}), "cannot read '1e999'", true},
        {times({"-5"}), "cannot read '-5'", true},
        {times({"5s"}), "cannot read '5s'", true},
        {times({""}), "cannot read ''", true},
        {times({"--size", "64x36junk", "1"}), "--size takes WxH", true},
        {times({"--size", "64x0", "1"}), "--size takes WxH", true},
        {times({"--size", "0x36", "1"}), "--size takes WxH", true},
        {times({"--size", "-64x36", "1"}), "--size takes WxH", true},
        {times({"--size", "64x-36", "1"}), "--size takes WxH", true},
        // Numbers beyond int are no other size.
        {times({"--size", "4294967360x36", "1"}), "--size takes WxH", true},
        {times({"--size", "64x4294967332", "1"}), "--size takes WxH", true},
        {times({"--size", "2147483648x36", "1"}), "--size takes WxH", true},
        {times({"--size", "99999999999999999999x36", "1"}), "--size takes WxH", true},
        {times({"--size", "64x36x2", "1"}), "--size takes WxH", true},
        {times({"--size", "64x", "1"}), "--size takes WxH", true},
        {times({"--size", "64.5x36", "1"}), "--size takes WxH", true},
        // Sizes the renderer makes no targets for, by the settings given.
        {times({"--size", "1x1", "1"}), "a 1x1 picture cannot be drawn: the smallest is 2x2", false},
        {times({"--size", "64x1", "1"}), "a 64x1 picture cannot be drawn: the smallest is 2x2", false},
        {times({"--size", "3x36", "--set", "High quality=false", "1"}),
         "a 3x36 picture cannot be drawn: the smallest is 4x4", false},
        // Two times, one file name.
        {times({"0", "0.0001"}), "the times 0 and 0.0001 would both be written to 0.000.png", false},
        {times({"2", "1e-320", "0"}), "the times 0 and 1e-320 would both be written to 0.000.png", false},
        {times({"12.0004", "12"}), "the times 12 and 12.0004 would both be written to 12.000.png", false},
        // A name longer than the file system takes (the picture of 1e246 has the longest).
        {times({"--step", "1e248", "1e248"}), "the time 1e248 needs a file name of 257 characters (at most 255 here)",
         false},
        {times({"--step", "1e300", "1", "1e300"}),
         "the time 1e300 needs a file name of 309 characters (at most 255 here)", false},
        // Runs over the frame bound, also those whose clock would never arrive.
        {times({"19999"}), "the run would need 20001 frames (at most 20000)", true},
        {times({"--step", "1e-9", "1"}), "the run would need 1000000002 frames (at most 20000)", true},
        {times({"1e308"}), "the run would need 1e+308 frames (at most 20000)", true},
        {times({"--step", "0.5", "0", "6000", "10000"}), "the run would need 20006 frames (at most 20000)", true},
        {times({"--step", "nan", "1"}), "--step takes a positive number of seconds", true},
        {times({"--step", "inf", "1"}), "--step takes a positive number of seconds", true},
        {times({"--step", "0", "1"}), "--step takes a positive number of seconds", true},
        {times({"--set", "No such switch=1", "1"}), "cannot set 'No such switch=1'", false},
        {times({"--set", "AO=SAO", "--set", "AO=Bogus", "1"}), "cannot set 'AO=Bogus'", false},
        {times({"--set", "Color=maybe", "1"}), "cannot set 'Color=maybe'", false},
        {times({"--set", "Color", "1"}), "cannot set 'Color'", false},
        {times({"--set", "GlobalTime=3", "1"}), "cannot set 'GlobalTime=3'", false},  // read-only
        {times({"--set", "Quit=1", "1"}), "cannot set 'Quit=1'", false},              // a button
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ToolRun run = runWithoutDisplay(dir, c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "capture: " + c.message + "\n" + (c.withUsage ? usage : ""));
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(fs::exists(pictures));
        EXPECT_EQ(fileBytes(file), "not a folder\n");
    }
}

// What capture takes goes on to start the demo, which fails here for want of a display; the
// folders it made for the pictures are gone again, one that was there stays.
TEST(CaptureArguments, TakenOnesStartTheDemo)
{
    const TempDir dir("capture-arguments");
    const fs::path kept = dir / "kept";
    fs::create_directories(kept);
    struct Case {
        fs::path out;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {dir / "made", {"0"}},
        {dir / "made" / "deeper" / ".." / "out", {"-0", "0", "0.0", "1"}},  // one time, one picture
        {dir / "made" / "out", {"--size", "2x2", "1"}},
        {dir / "made", {"--size", "4x4", "--set", "High quality=false", "1"}},
        {dir / "made",
         {"--size", "4x4", "--set", "High quality=false", "--set", "High quality=true", "--size", "2x2", "1"}},
        {dir / "made", {"19998"}},                          // 20000 frames
        {dir / "made", {"--step", "0.02", "0", "359.98"}},  // the show at 50 per second
        {dir / "made", {"--step", "1e246", "1e246"}},        // a name as long as one can be
        {dir / "made", {"--size", "0064x036", "1"}},
        {kept, {"1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"--out", c.out.string()});
        const ToolRun run = runWithoutDisplay(dir, args);
        EXPECT_EQ(run.status, 1);
        const std::string& errors = run.err;
        EXPECT_NE(errors.find("capture: the demo did not start\n"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("usage"), std::string::npos) << errors;
        EXPECT_FALSE(fs::exists(dir / "made"));
        EXPECT_TRUE(fs::is_directory(kept));
    }
}

// frame_bench reads its arguments as capture does and refuses the same ones, in one line.
TEST(FrameBenchArguments, AreRefusedBeforeStartUp)
{
    const TempDir dir("frame-bench-arguments");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--size", "1x1"}, "a 1x1 picture cannot be drawn: the smallest is 2x2"},
        {{"--size", "64x1", "1"}, "a 64x1 picture cannot be drawn: the smallest is 2x2"},
        {{"--size", "64x"}, "--size takes WxH"},
        {{"--size", "4294967360x36"}, "--size takes WxH"},
        {{"--size", "0x36", "1"}, "--size takes WxH"},
        {{"--size", "64x36junk"}, "--size takes WxH"},
        {{"--frames", "x"}, "--frames takes a whole number of at least 1"},
        {{"--frames", "0"}, "--frames takes a whole number of at least 1"},
        {{"--frames", "-3"}, "--frames takes a whole number of at least 1"},
        {{"--frames", "1.5"}, "--frames takes a whole number of at least 1"},
        {{"--frames", "4294967297"}, "--frames takes a whole number of at least 1"},
        {{"abc"}, "cannot read 'abc'"},
        {{"110", "11O"}, "cannot read '11O'"},
        {{"-5"}, "cannot read '-5'"},
        {{"nan"}, "cannot read 'nan'"},
        {{"1e999"}, "cannot read '1e999'"},
        // The clock walks in five-second steps; at each time one frame, then those measured.
        {{"1e308"}, "the run would need 2e+307 frames (at most 20000)"},
        {{"--frames", "20000", "1"}, "the run would need 20002 frames (at most 20000)"},
        {{"--frames", "2147483647"}, "the run would need 23622320194 frames (at most 20000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ToolRun run = runTool(dir.path(), TRELLUME_FRAME_BENCH, c.args, kNoDisplay);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "frame_bench: " + c.message + "\n");
        EXPECT_EQ(run.out, "");
    }
}

// What frame_bench takes goes on to start the demo: no refusal, and no table without it.
TEST(FrameBenchArguments, TakenOnesStartTheDemo)
{
    const TempDir dir("frame-bench-arguments");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--size", "2x2", "--frames", "1", "0"},
        {"--frames", "19998", "0"},  // 20000 frames
        {"--size", "0064x036", "7", "-0"},
        {"--full-screen", "--size", "1x1"},  // the display's size counts
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const ToolRun run = runTool(dir.path(), TRELLUME_FRAME_BENCH, args, kNoDisplay);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.find("frame_bench:"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}
