// The engine starts the music last in its constructor and stops it first in its destructor.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "EngineHarness.h"
#include "RecordingSoundLibrary.h"
#include "TrellumeEngineApp.h"
#include "platform/App.h"

using namespace cinder;

// Swaps in a recording sound library whose init fails, launches the engine, and checks three
// things: launch reports 1, no frame runs, and the library sees the start-up calls, the stream
// still opened and played, and the stop only from the destructor.
TEST(MusicLaunch, FailedSoundStartQuitsBeforeTheFirstFrameAndStillStopsTheMusic)
{
    RecordingSoundLibrary library;
    // With init failing, the expected calls show "close" straight after "init", and the music
    // stream is opened and played all the same.
    library.initSucceeds = false;
    // setLibrary hands back the library it replaces; it is put back right after launch so later
    // tests use it again.
    audio::Library* previous = audio::setLibrary(&library);

    int frames = 0;
    size_t callsBeforeLoop = 0;
    app::LaunchOptions options;
    options.windowSize = glm::ivec2(64, 48);
    options.fullScreen = false;
    options.hidden = true;
    // Runs once after setup and before the first frame. The call count here splits what the
    // constructor and setup did from what came after the loop.
    options.afterSetup = [&](app::App&) { callsBeforeLoop = library.calls.size(); };
    // This would allow three frames; frames staying 0 proves the loop never started.
    options.afterFrame = [&](app::App&) { return ++frames < 3; };
    const int status =
        app::launch<TrellumeEngineApp>("TrellumeEngineApp", &TrellumeEngineApp::prepareSettings, options);
    audio::setLibrary(previous);

    EXPECT_EQ(status, 1) << "a failed start-up is not a success";
    EXPECT_EQ(frames, 0) << "a library that does not start requests quit";
    const std::vector<std::string> expected = {"getVersion",
                                               "setDriver -1",
                                               "setOutput system",
                                               "setBufferSize 50",
                                               "init 44100 2 0",
                                               "close",
                                               "streamOpenFile zemplo4.mp3 0x130 0",
                                               "streamPlay 0 track",
                                               "streamStop track"};
    EXPECT_EQ(library.calls, expected);
    // expected.size() - 1 is 8: all calls up to "streamPlay" come before the loop, and only the
    // ninth, "streamStop", comes later.
    EXPECT_EQ(callsBeforeLoop, expected.size() - 1) << "the stop belongs to the destructor";
}

TEST(MusicLaunch, TheSoundKeyActsInTheNextUpdateOnlyWhenTheSwitchChanged)
{
    RecordingSoundLibrary library;
    audio::Library* previous = audio::setLibrary(&library);

    std::vector<std::vector<std::string>> callsPerFrame;
    app::LaunchOptions options;
    options.windowSize = glm::ivec2(64, 48);
    options.fullScreen = false;
    options.hidden = true;
    // Clearing after setup leaves the first record with only the first frame's calls.
    options.afterSetup = [&](app::App&) { library.calls.clear(); };
    // Runs after each frame: it stores that frame's calls, empties the list, and queues key
    // presses that the next update acts on.
    options.afterFrame = [&](app::App& app) {
        callsPerFrame.push_back(library.calls);
        library.calls.clear();
        const auto press = [&] { app.dispatchKey({U's', app::KeyEvent::Unknown}); };
        // Example: after frame 1, two presses turn the sound off and on, so frame 2 records
        // nothing; one press after frame 2 gives "streamStop" in frame 3; frame 4 is quiet; a
        // press after frame 4 gives "streamPlay" in frame 5, which then ends the run.
        switch (callsPerFrame.size()) {
        case 1:
            press();
            press();
            return true;               // off and on again before the next update
        case 2: press(); return true;  // off
        case 3: return true;
        case 4: press(); return true;  // on
        default: return false;
        }
    };
    const int status =
        app::launch<TrellumeEngineApp>("TrellumeEngineApp", &TrellumeEngineApp::prepareSettings, options);
    audio::setLibrary(previous);

    EXPECT_EQ(status, 0);
    using Calls = std::vector<std::string>;
    // One entry per frame, from the switch above: nothing, nothing, the stop, nothing, the play.
    const std::vector<Calls> expected = {{}, {}, {"streamStop track"}, {}, {"streamPlay 0 track"}};
    EXPECT_EQ(callsPerFrame, expected);
}

// The music runs beside the show at the show's pace: over a stretch of show time the stream
// plays as much of the track, from a device opened at the rate the track is decoded at.
TEST(MusicLaunch, TheMusicKeepsPaceWithTheShowClock)
{
    EngineRun run;
    const auto start = std::chrono::steady_clock::now();
    auto wall = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    // run.clock is fed the wall-clock seconds since start, at setup and after each frame.
    run.setup = [&](app::App&) { run.clock = wall(); };
    float fromShow = -1.0f, toShow = 0.0f;
    std::int64_t fromMusic = 0, toMusic = 0;
    run.frame = [&](app::App& app, int) {
        EngineProbe probe(app);
        audio::Library& library = audio::library();
        const std::int64_t music = library.streamGetTime(probe.musicStream());
        // The first frame at 0.2 s of show time or later fixes the starting points, and checks
        // that the device runs at 44100 and that a stream exists.
        if (fromShow < 0.0f && probe.demoTime() >= 0.2f) {
            EXPECT_EQ(library.getOutputRate(), 44100);
            EXPECT_NE(probe.musicStream(), nullptr);
            fromShow = probe.demoTime();
            fromMusic = music;
        }
        toShow = probe.demoTime();
        toMusic = music;
        run.clock = wall();
        // The run goes on until 1.2 s of show time have passed since the starting frame: with
        // fromShow 0.2, it stops after the first frame where toShow reaches 1.4.
        return fromShow < 0.0f || toShow - fromShow < 1.2f;
    };
    EXPECT_EQ(run.run(), 0);
    // Show time becomes milliseconds, to match the messages that report the music difference in
    // milliseconds. Example: 1200 ms of show must give between 840 and 1680 of music.
    const double show = 1000.0 * double(toShow - fromShow), played = double(toMusic - fromMusic);
    // Generous for a loaded machine; half or double speed stays far outside.
    EXPECT_GT(played, 0.7 * show) << played << " ms of music in " << show << " ms of show";
    EXPECT_LT(played, 1.4 * show) << played << " ms of music in " << show << " ms of show";
}
