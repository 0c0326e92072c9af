// Runs the demo in a hidden window with a stepped clock and writes one PNG per time:
//   capture --size WxH --out DIR [--step S] [--set "Label=value" ...] T1 T2 ...
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "EngineProbe.h"
#include "FrameMath.h"
#include "SteppedRun.h"
#include "platform/Gl.h"
#include "platform/Image.h"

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

// A finite number of seconds and nothing after it; false for anything else.
bool readSeconds(const std::string& text, double& seconds)
{
    char* end = nullptr;
    seconds = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' && std::isfinite(seconds);
}

std::string sizeText(glm::ivec2 size) { return std::to_string(size.x) + "x" + std::to_string(size.y); }

}  // namespace

int main(int argc, char** argv)
{
    glm::ivec2 size(0);
    std::filesystem::path out;
    double step = 1.0;
    std::vector<std::string> sets;
    std::vector<Time> times;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--size" && hasValue) {
            const char* text = argv[++i];
            int used = 0;
            if (std::sscanf(text, "%dx%d%n", &size.x, &size.y, &used) != 2 || text[used] != '\0' || size.x <= 0 ||
                size.y <= 0)
                return usage("--size takes WxH");
        } else if (arg == "--out" && hasValue) {
            out = argv[++i];
        } else if (arg == "--step" && hasValue) {
            if (!readSeconds(argv[++i], step) || !(step > 0))
                return usage("--step takes a positive number of seconds");
        } else if (arg == "--set" && hasValue) {
            sets.push_back(argv[++i]);
        } else {
            double t = 0.0;
            if (!readSeconds(arg, t) || t < 0)
                return usage("cannot read '" + arg + "'");
            times.push_back({t + 0.0, arg});  // -0 is 0
        }
    }
    if (size.x == 0 || out.empty() || times.empty())
        return usage("--size, --out and at least one time are needed");
    // Checked before the demo starts, which takes seconds.
    TargetSwitches targets;
    for (const std::string& set : sets) {
        const auto eq = set.find('=');
        if (eq == std::string::npos || !TrellumeEngineApp::panelTakes(set.substr(0, eq), set.substr(eq + 1), targets))
            return refuse("cannot set '" + set + "'");
    }
    // Too large for the GL shows only once it runs.
    if (!targetsFit(computeTargetSizes(size, targets.highQuality, targets.aoMode), std::numeric_limits<int>::max()))
        return refuse("a " + sizeText(size) + " picture cannot be drawn: the smallest is " +
                      sizeText(smallestTargetWindow(targets.highQuality, targets.aoMode)));
    // One picture per time; two times that would share a file are refused, not overwritten.
    std::stable_sort(times.begin(), times.end(), [](const Time& a, const Time& b) { return a.seconds < b.seconds; });
    times.erase(
        std::unique(times.begin(), times.end(), [](const Time& a, const Time& b) { return a.seconds == b.seconds; }),
        times.end());
    for (std::size_t i = 1; i < times.size(); ++i)
        if (timeName(times[i - 1].seconds) == timeName(times[i].seconds))
            return refuse("the times " + times[i - 1].text + " and " + times[i].text + " would both be written to " +
                          timeName(times[i].seconds));
    if (framesNeeded(times, step, kMaxFrames) > kMaxFrames)
        return usage("the run would need " + framesEstimate(times, step) + " frames (at most " +
                     std::to_string(kMaxFrames) + ")");
    std::error_code error;
    if (std::filesystem::exists(out, error) && !std::filesystem::is_directory(out, error))
        return refuse("'" + out.string() + "' is not a folder");
    if (!std::filesystem::create_directories(out, error) && error)
        return refuse("cannot create the folder '" + out.string() + "': " + error.message());

    SteppedClock clock(times, step);
    Progress progress(times);
    bool failed = false;
    bool framesRan = false;

    cinder::app::LaunchOptions options;
    options.windowSize = size;
    options.fullScreen = false;
    options.hidden = true;
    options.clock = [&] { return clock.now(); };
    options.afterSetup = [&](cinder::app::App& app) {
        EngineProbe probe(app);
        for (const std::string& set : sets) {
            const auto eq = set.find('=');
            if (eq == std::string::npos || !probe.params() ||
                !probe.params()->setValue(set.substr(0, eq), set.substr(eq + 1))) {
                std::fprintf(stderr, "capture: cannot set '%s'\n", set.c_str());
                failed = true;
                app.quit();
            }
        }
    };
    options.afterFrame = [&](cinder::app::App& app) {
        framesRan = true;
        if (GLenum error = glGetError(); error != GL_NO_ERROR) {
            std::fprintf(stderr, "capture: GL error 0x%04x at %.3f s\n", error, clock.now());
            failed = true;
            return false;
        }
        if (cinder::gl::getReportedErrorCount() != 0) {
            std::fprintf(stderr, "capture: GL error reported by %.3f s (see the error record)\n", clock.now());
            failed = true;
            return false;
        }
        // A frame without targets drew nothing, and the pictures after it would miss its part.
        if (!EngineProbe(app).targetsReady()) {
            std::fprintf(stderr, "capture: no render targets at %.3f s: nothing was drawn\n", clock.now());
            failed = true;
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
            failed = true;
            return false;
        }
        std::printf("%s\n", path.c_str());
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
    if (status != 0 || !framesRan) {
        std::fprintf(stderr, "capture: the demo did not start\n");
        return 1;
    }
    // Also those of the start-up and the shutdown, which no frame saw.
    if (cinder::gl::getReportedErrorCount() != 0) {
        std::fprintf(stderr, "capture: GL errors were reported (see the error records)\n");
        return 1;
    }
    return failed ? 1 : 0;
}
