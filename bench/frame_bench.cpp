// Per-pass and whole-frame cost of the demo at a window size, averaged over frames at
// several show times. Prints a Markdown table.
//   frame_bench [--size WxH] [--frames N] [--full-screen] [T1 T2 ...]
// --full-screen opens the window as the demo does, shown and full screen over the display (the
// size is then the display's); the window system then reports its size once more. Its arguments
// are read and checked as capture's are, and only a whole run prints a table.
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "EngineProbe.h"
#include "RunArguments.h"
#include "SteppedRun.h"
#include "platform/PassTimer.h"

namespace {

using Clock = std::chrono::steady_clock;

// The clock walks to each time in steps of this many seconds, so that scene set-ups run.
constexpr double kWalkStep = 5.0;

// An argument error: one line saying why, and the status of one.
int refuse(const std::string& why)
{
    std::fprintf(stderr, "frame_bench: %s\n", why.c_str());
    return 2;
}

// Wall time with the GL drained at both ends (what a software rasteriser costs), and the
// GL's own elapsed-time query.
class Profiler : public cinder::gl::PassProfiler {
public:
    struct Totals {
        double wallMs = 0;
        double gpuMs = 0;
        int count = 0;
    };

    void begin(const char* pass) override
    {
        glFinish();
        mPass = pass;
        if (!mQuery)
            glGenQueries(1, &mQuery);
        glBeginQuery(GL_TIME_ELAPSED, mQuery);
        mStart = Clock::now();
    }
    void end() override
    {
        glEndQuery(GL_TIME_ELAPSED);
        glFinish();
        const double wall = std::chrono::duration<double, std::milli>(Clock::now() - mStart).count();
        GLuint64 ns = 0;
        glGetQueryObjectui64v(mQuery, GL_QUERY_RESULT, &ns);
        Totals& t = totals[mPass];
        if (t.count == 0)
            order.push_back(mPass);
        t.wallMs += wall;
        t.gpuMs += double(ns) / 1e6;
        ++t.count;
    }

    std::map<std::string, Totals> totals;
    std::vector<std::string> order;

private:
    GLuint mQuery = 0;
    std::string mPass;
    Clock::time_point mStart;
};

}  // namespace

int main(int argc, char** argv)
{
    const StopSignals stop;
    glm::ivec2 size(960, 540);
    int framesPerTime = 3;
    bool fullScreen = false;
    std::vector<Time> times;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--size" && hasValue) {
            const std::optional<glm::ivec2> asked = readSize(argv[++i]);
            if (!asked)
                return refuse("--size takes WxH");
            size = *asked;
        } else if (arg == "--frames" && hasValue) {
            const std::optional<int> asked = readCount(argv[++i]);
            if (!asked)
                return refuse("--frames takes a whole number of at least 1");
            framesPerTime = *asked;
        } else if (arg == "--full-screen") {
            fullScreen = true;
        } else {
            const std::optional<Time> time = readTime(arg);
            if (!time)
                return refuse("cannot read '" + arg + "'");
            times.push_back(*time);
        }
    }
    if (times.empty())
        for (const char* t : {"20", "50", "80", "110", "135", "160", "180", "210", "240", "280", "330"})
            times.push_back(*readTime(t));
    // Full screen, the size is the display's.
    if (const auto why = undrawable(size, TargetSwitches{}); why && !fullScreen)
        return refuse(*why);
    sortTimes(times);
    // At each time one frame sets the scene up, then framesPerTime are measured.
    const std::uint64_t framesAt = std::uint64_t(framesPerTime) + 1;
    if (const auto why = tooManyFrames(times, kWalkStep, framesAt))
        return refuse(*why);

    Profiler profiler;
    SteppedClock clock(times, kWalkStep, framesAt);
    double frameMs = 0;
    int frames = 0;
    Clock::time_point frameStart;

    cinder::app::LaunchOptions options;
    if (!fullScreen) {
        options.windowSize = size;
        options.fullScreen = false;
        options.hidden = true;
    }
    options.clock = [&] { return clock.now(); };
    const auto launchStart = Clock::now();
    double startupMs = 0;
    options.afterSetup = [&](cinder::app::App& app) {
        EngineProbe(app).sound() = false;
        size = app.getWindowSize();
        startupMs = std::chrono::duration<double, std::milli>(Clock::now() - launchStart).count();
        frameStart = Clock::now();
    };
    double firstPumpMs = 0;
    bool firstPumpRebuilt = false;
    bool pumped = false;
    options.afterFrame = [&](cinder::app::App& app) {
        if (StopSignals::received())
            return false;
        glFinish();
        if (!pumped) {
            // The first event pump, where the window system reports the mapped window's size.
            pumped = true;
            const cinder::gl::FboRef before = EngineProbe(app).gBuffer();
            const auto pumpStart = Clock::now();
            app.pumpEvents();
            glFinish();
            firstPumpMs = std::chrono::duration<double, std::milli>(Clock::now() - pumpStart).count();
            firstPumpRebuilt = EngineProbe(app).gBuffer() != before;
        }
        const auto now = Clock::now();
        if (cinder::gl::passProfiler()) {
            frameMs += std::chrono::duration<double, std::milli>(now - frameStart).count();
            ++frames;
        }
        cinder::gl::setPassProfiler(nullptr);
        // A frame without targets drew nothing: there is nothing to measure.
        if (!EngineProbe(app).targetsReady()) {
            std::fprintf(stderr, "frame_bench: no render targets at %.3f s: nothing was drawn\n", clock.now());
            return false;
        }
        clock.frameDrawn();
        if (clock.done())
            return false;
        if (clock.settling())
            cinder::gl::setPassProfiler(&profiler);
        frameStart = Clock::now();
        return true;
    };
    if (cinder::app::launch<TrellumeEngineApp>("TrellumeEngineApp", &TrellumeEngineApp::prepareSettings, options) != 0)
        return 1;
    // A table over part of the run would pass for the whole.
    if (!clock.done()) {
        std::fprintf(stderr, "frame_bench: stopped at %.3f s: %zu of %zu times measured\n", clock.now(),
                     clock.pictures(), times.size());
        return StopSignals::stoppedStatus();
    }

    std::printf("| pass at %dx%d | wall ms | GL query ms |\n|---|---:|---:|\n", size.x, size.y);
    double sum = 0;
    for (const std::string& pass : profiler.order) {
        const auto& t = profiler.totals[pass];
        sum += t.wallMs / t.count;
        std::printf("| %s | %.2f | %.2f |\n", pass.c_str(), t.wallMs / t.count, t.gpuMs / t.count);
    }
    std::printf("| sum of passes | %.2f | |\n", sum);
    std::printf("| whole frame (%d frames) | %.2f | |\n", frames, frames ? frameMs / frames : 0.0);
    std::printf("\nstart-up (window, programs, pictures, meshes, targets): %.0f ms\n", startupMs);
    std::printf("first event pump: %.1f ms (render targets %s)\n", firstPumpMs, firstPumpRebuilt ? "rebuilt" : "kept");
    return 0;
}
