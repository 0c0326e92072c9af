#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TrellumeEngineApp.h"
#include "platform/App.h"

using namespace cinder;

namespace {

std::vector<std::string> gEvents;

struct RecordingApp : app::App {
    static inline bool sQuitInConstructor = false;
    RecordingApp()
    {
        gEvents.push_back("construct");
        if (sQuitInConstructor)
            quit();
    }
    ~RecordingApp() override { gEvents.push_back("destruct"); }
    void setup() override { gEvents.push_back("setup"); }
    void resize() override { gEvents.push_back("resize"); }
    void update() override { gEvents.push_back("update " + std::to_string(getElapsedFrames())); }
    void draw() override { gEvents.push_back("draw"); }
    void cleanup() override { gEvents.push_back("cleanup"); }
};

app::LaunchOptions smallWindow(int frames)
{
    app::LaunchOptions options;
    options.windowSize = glm::ivec2(64, 48);
    options.fullScreen = false;
    options.hidden = true;
    options.afterFrame = [frames](app::App& a) { return int(a.getElapsedFrames()) < frames; };
    return options;
}

}  // namespace

TEST(Launch, RunsHooksInOrder)
{
    gEvents.clear();
    RecordingApp::sQuitInConstructor = false;
    // The app resizes once itself; the launcher adds one more before the loop.
    const int status = app::launch<RecordingApp>("order", nullptr, smallWindow(2));
    EXPECT_EQ(status, 0);
    const std::vector<std::string> expected = {"construct", "setup",  "resize",  "update 1", "draw",
                                               "update 2",  "draw",   "cleanup", "destruct"};
    EXPECT_EQ(gEvents, expected);
}

TEST(Launch, QuitInConstructorSkipsTheLoopOnly)
{
    gEvents.clear();
    RecordingApp::sQuitInConstructor = true;
    EXPECT_EQ(app::launch<RecordingApp>("quit", nullptr, smallWindow(5)), 0);
    RecordingApp::sQuitInConstructor = false;
    const std::vector<std::string> expected = {"construct", "setup", "resize", "cleanup", "destruct"};
    EXPECT_EQ(gEvents, expected);
}

TEST(Launch, EngineStartsRunsAFewFramesAndQuits)
{
    const int status = app::launch<TrellumeEngineApp>("TrellumeEngineApp", &TrellumeEngineApp::prepareSettings,
                                                      smallWindow(3));
    EXPECT_EQ(status, 0);
}
