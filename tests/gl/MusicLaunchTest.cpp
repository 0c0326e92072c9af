// The engine starts the music last in its constructor and stops it first in its destructor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingSoundLibrary.h"
#include "TrellumeEngineApp.h"
#include "platform/App.h"

using namespace cinder;

TEST(MusicLaunch, FailedSoundStartQuitsBeforeTheFirstFrameAndStillStopsTheMusic)
{
    RecordingSoundLibrary library;
    library.initSucceeds = false;
    audio::Library* previous = audio::setLibrary(&library);

    int frames = 0;
    size_t callsBeforeLoop = 0;
    app::LaunchOptions options;
    options.windowSize = glm::ivec2(64, 48);
    options.fullScreen = false;
    options.hidden = true;
    options.afterSetup = [&](app::App&) { callsBeforeLoop = library.calls.size(); };
    options.afterFrame = [&](app::App&) { return ++frames < 3; };
    const int status =
        app::launch<TrellumeEngineApp>("TrellumeEngineApp", &TrellumeEngineApp::prepareSettings, options);
    audio::setLibrary(previous);

    EXPECT_EQ(status, 1) << "a failed start-up is not a success";
    EXPECT_EQ(frames, 0) << "a library that does not start requests quit";
    const std::vector<std::string> expected = {
        "getVersion", "setDriver -1", "setOutput system", "setBufferSize 50", "init 44100 2 0", "close",
        "streamOpenFile zemplo4.mp3 0x130 0", "streamPlay 0 track", "streamStop track"};
    EXPECT_EQ(library.calls, expected);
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
    options.afterSetup = [&](app::App&) { library.calls.clear(); };
    options.afterFrame = [&](app::App& app) {
        callsPerFrame.push_back(library.calls);
        library.calls.clear();
        const auto press = [&] { app.dispatchKey({U's', app::KeyEvent::Unknown}); };
        switch (callsPerFrame.size()) {
        case 1: press(); press(); return true;  // off and on again before the next update
        case 2: press(); return true;           // off
        case 3: return true;
        case 4: press(); return true;           // on
        default: return false;
        }
    };
    const int status =
        app::launch<TrellumeEngineApp>("TrellumeEngineApp", &TrellumeEngineApp::prepareSettings, options);
    audio::setLibrary(previous);

    EXPECT_EQ(status, 0);
    using Calls = std::vector<std::string>;
    const std::vector<Calls> expected = {{}, {}, {"streamStop track"}, {}, {"streamPlay 0 track"}};
    EXPECT_EQ(callsPerFrame, expected);
}
