// The capture tool's refusals: every bad argument is refused before the demo starts (the runs
// here have no display, so a demo that started would fail otherwise), in one line or that line
// and the usage, with the status of an argument error, and nothing written.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

TEST(CaptureArguments, AreRefusedBeforeTheDemoStarts)
{
    const TempDir dir("capture-arguments");
    const fs::path file = dir / "file", pictures = dir / "pictures";
    writeFileBytes(file, "not a folder\n");
    const std::string usage = "usage: capture --size WxH --out DIR [--step S] [--set \"Label=value\" ...] T1 T2 ...\n";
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
        {times({"--size", "64x36junk", "1"}), "--size takes WxH", true},
        {times({"--size", "64x0", "1"}), "--size takes WxH", true},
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
        std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy timeout -k 10 120 " +
                              quoted(TRELLUME_CAPTURE) + " --size 64x36";
        for (const std::string& a : c.args)
            command.append(" ").append(quoted(a));
        command.append(" >").append(quoted((dir / "stdout").string()));
        command.append(" 2>").append(quoted((dir / "stderr").string()));
        SCOPED_TRACE(command);
        const int raw = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 2) << raw;
        EXPECT_EQ(fileBytes(dir / "stderr"), "capture: " + c.message + "\n" + (c.withUsage ? usage : ""));
        EXPECT_EQ(fileBytes(dir / "stdout"), "");
        EXPECT_FALSE(fs::exists(pictures));
        EXPECT_EQ(fileBytes(file), "not a folder\n");
    }
}
