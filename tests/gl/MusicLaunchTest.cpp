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

    EXPECT_EQ(status, 0);
    EXPECT_EQ(frames, 0) << "a library that does not start requests quit";
    const std::vector<std::string> expected = {
        "getVersion", "setDriver -1", "setOutput system", "setBufferSize 50", "init 44100 2 0", "close",
        "streamOpenFile zemplo4.mp3 0x130 0", "streamPlay 0 track", "streamStop track"};
    EXPECT_EQ(library.calls, expected);
    EXPECT_EQ(callsBeforeLoop, expected.size() - 1) << "the stop belongs to the destructor";
}
