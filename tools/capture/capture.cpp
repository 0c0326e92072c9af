// Runs the demo in a hidden window with a stepped clock and writes one PNG per time:
//   capture --size WxH --out DIR [--step S] [--set "Label=value" ...] T1 T2 ...
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#include <unistd.h>

#include "EngineProbe.h"
#include "RunArguments.h"
#include "SteppedRun.h"
#include "platform/Gl.h"
#include "platform/Image.h"

namespace fs = std::filesystem;

namespace {

// An argument error: one line saying why, and the status of one.
int refuse(const std::string& why)
{
    std::fprintf(stderr, "capture: %s\n", why.c_str());
    return 2;
}

// An argument error the usage line explains.
int usage(const std::string& why)
{
    refuse(why);
    std::fprintf(stderr,
                 "usage: capture --size WxH --out DIR [--step S] [--set \"Label=value\" ...] T1 T2 ...\n"
                 "times in seconds; the clock steps from 0 to each by S (default 1); a run draws at most %llu frames\n",
                 static_cast<unsigned long long>(kMaxFrames));
    return 2;
}

// The folders a path lacks, deepest first. The path is taken as written, as create_directories
// makes them ("a/b/../c" makes b too); "b/.." is no folder of its own.
std::vector<fs::path> missingFolders(const fs::path& folder, std::error_code& error)
{
    std::vector<fs::path> missing;
    std::error_code unknown;
    for (fs::path p = fs::absolute(folder, error);
         !error && !fs::exists(fs::symlink_status(p, unknown)) && p != p.parent_path(); p = p.parent_path())
        missing.push_back(p);
    return missing;
}

// The longest file name the file system of the folder, or of its nearest existing parent, takes.
std::size_t longestName(const fs::path& folder, const std::vector<fs::path>& missing)
{
    const fs::path existing = missing.empty() ? folder : missing.back().parent_path();
    const long longest = pathconf(existing.c_str(), _PC_NAME_MAX);
    return longest > 0 ? std::size_t(longest) : NAME_MAX;
}

// The folders made for the pictures: those still empty at the end (nothing was written) are
// removed again, so a run that wrote nothing leaves nothing.
class MadeFolders {
public:
    // Makes the folder and the parents it lacks (`missing`); false with `error` set when it cannot.
    bool make(const fs::path& folder, std::vector<fs::path> missing, std::error_code& error)
    {
        mMade = std::move(missing);
        fs::create_directories(folder, error);
        return !error;
    }

    ~MadeFolders()
    {
        std::error_code notEmpty;
        for (const fs::path& folder : mMade)
            fs::remove(folder, notEmpty);
    }

private:
    std::vector<fs::path> mMade;
};

}  // namespace

int main(int argc, char** argv)
{
    const StopSignals stop;
    glm::ivec2 size(0);
    fs::path out;
    double step = 1.0;
    std::vector<std::string> sets;  // "Label=value"
    std::vector<Time> times;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--size" && hasValue) {
            const std::optional<glm::ivec2> asked = readSize(argv[++i]);
            if (!asked)
                return usage("--size takes WxH");
            size = *asked;
        } else if (arg == "--out" && hasValue) {
            out = argv[++i];
        } else if (arg == "--step" && hasValue) {
            const std::optional<double> asked = readSeconds(argv[++i]);
            if (!asked || !(*asked > 0))
                return usage("--step takes a positive number of seconds");
            step = *asked;
        } else if (arg == "--set" && hasValue) {
            sets.push_back(argv[++i]);
        } else {
            const std::optional<Time> time = readTime(arg);
            if (!time)
                return usage("cannot read '" + arg + "'");
            times.push_back(*time);
        }
    }
    if (size.x == 0 || out.empty() || times.empty())
        return usage("--size, --out and at least one time are needed");
    // Checked before the demo starts, which takes seconds.
    TargetSwitches targets;
    std::vector<std::pair<std::string, std::string>> settings;  // label, value
    for (const std::string& set : sets) {
        const auto eq = set.find('=');
        if (eq == std::string::npos)
            return refuse("cannot set '" + set + "'");
        settings.emplace_back(set.substr(0, eq), set.substr(eq + 1));
        if (!TrellumeEngineApp::panelTakes(settings.back().first, settings.back().second, targets))
            return refuse("cannot set '" + set + "'");
    }
    // Too large for the GL shows only once it runs.
    if (const auto why = undrawable(size, targets))
        return refuse(*why);
    // One picture per time; two times that would share a file are refused, not overwritten.
    sortTimes(times);
    times.erase(
        std::unique(times.begin(), times.end(), [](const Time& a, const Time& b) { return a.seconds == b.seconds; }),
        times.end());
    for (std::size_t i = 1; i < times.size(); ++i)
        if (timeName(times[i - 1].seconds) == timeName(times[i].seconds))
            return refuse("the times " + times[i - 1].text + " and " + times[i].text + " would both be written to " +
                          timeName(times[i].seconds));
    if (const auto why = tooManyFrames(times, step, 2))
        return usage(*why);
    std::error_code error;
    std::vector<fs::path> missing = missingFolders(out, error);
    if (error)
        return refuse("cannot create the folder '" + out.string() + "': " + error.message());
    const std::size_t longest = longestName(out, missing);
    for (const Time& t : times)
        if (const std::size_t length = timeName(t.seconds).size(); length > longest)
            return refuse("the time " + t.text + " needs a file name of " + std::to_string(length) +
                          " characters (at most " + std::to_string(longest) + " here)");
    if (fs::exists(out, error) && !fs::is_directory(out, error))
        return refuse("'" + out.string() + "' is not a folder");
    MadeFolders made;
    if (!made.make(out, std::move(missing), error))
        return refuse("cannot create the folder '" + out.string() + "': " + error.message());

    SteppedClock clock(times, step);
    Progress progress(times);
    std::size_t written = 0;
    bool framesRan = false;

    cinder::app::LaunchOptions options;
    options.windowSize = size;
    options.fullScreen = false;
    options.hidden = true;
    options.clock = [&] { return clock.now(); };
    options.afterSetup = [&](cinder::app::App& app) {
        EngineProbe probe(app);
        for (const auto& [label, value] : settings)
            if (!probe.params() || !probe.params()->setValue(label, value)) {
                std::fprintf(stderr, "capture: cannot set '%s=%s'\n", label.c_str(), value.c_str());
                app.quit();
            }
    };
    options.afterFrame = [&](cinder::app::App& app) {
        framesRan = true;
        if (StopSignals::received())
            return false;
        if (GLenum error = glGetError(); error != GL_NO_ERROR) {
            std::fprintf(stderr, "capture: GL error 0x%04x at %.3f s\n", error, clock.now());
            return false;
        }
        if (cinder::gl::getReportedErrorCount() != 0) {
            std::fprintf(stderr, "capture: GL error reported by %.3f s (see the error record)\n", clock.now());
            return false;
        }
        // A frame without targets drew nothing, and the pictures after it would miss its part.
        if (!EngineProbe(app).targetsReady()) {
            std::fprintf(stderr, "capture: no render targets at %.3f s: nothing was drawn\n", clock.now());
            return false;
        }
        const std::optional<double> picture = clock.frameDrawn();
        if (const auto line = progress.frameDrawn(clock, std::chrono::steady_clock::now()))
            std::fprintf(stderr, "capture: %s\n", line->c_str());
        if (!picture)
            return true;
        const auto path = out / timeName(*picture);
        try {
            cinder::writeImage(path, app.copyWindowSurface());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "capture: %s\n", e.what());
            return false;
        }
        ++written;
        std::printf("%s\n", path.c_str());
        std::fflush(stdout);  // a reader of the paths sees each picture as it is written
        return !clock.done();
    };
    int status = 1;
    try {
        status =
            cinder::app::launch<TrellumeEngineApp>("TrellumeEngineApp", &TrellumeEngineApp::prepareSettings, options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "capture: %s\n", e.what());
        return 1;
    }
    if (!framesRan) {
        std::fprintf(stderr, "capture: the demo did not start\n");
        return 1;
    }
    // For whatever reason, a run that ended early is no success; what it wrote stays.
    if (written < times.size()) {
        std::fprintf(stderr, "capture: stopped at %.3f s: %zu of %zu pictures written\n", clock.now(), written,
                     times.size());
        return StopSignals::stoppedStatus();
    }
    if (status != 0) {
        std::fprintf(stderr, "capture: the demo ended with status %d\n", status);
        return 1;
    }
    // Also those of the start-up and the shutdown, which no frame saw.
    if (cinder::gl::getReportedErrorCount() != 0) {
        std::fprintf(stderr, "capture: GL errors were reported (see the error records)\n");
        return 1;
    }
    return 0;
}
