#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TrellumeEngineApp.h"
#include "platform/App.h"
#include "platform/Image.h"

#include <epoxy/gl.h>

#include <cstdio>
#include <sys/wait.h>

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

TEST(Launch, WindowCopyHoldsTheFrameJustDrawnUpright)
{
    struct TwoColourApp : app::App {
        void draw() override
        {
            glClearColor(0, 0, 1, 1);  // blue below
            glClear(GL_COLOR_BUFFER_BIT);
            glEnable(GL_SCISSOR_TEST);
            glScissor(0, getWindowHeight() / 2, getWindowWidth(), getWindowHeight());
            glClearColor(1, 0, 0, 1);  // red on top
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
        }
    };
    Surface8u copy;
    app::LaunchOptions options = smallWindow(1);
    options.afterFrame = [&](app::App& a) {
        copy = a.copyWindowSurface();
        return false;
    };
    app::launch<TwoColourApp>("copy", nullptr, options);
    ASSERT_EQ(copy.getHeight(), 48);
    EXPECT_EQ(copy.row(2)[0], 255);   // top row red
    EXPECT_EQ(copy.row(45)[2], 255);  // bottom row blue
    EXPECT_EQ(copy.row(45)[0], 0);
}

TEST(Launch, AContextBelow43IsALoggedCleanFailure)
{
    // Mesa can be told to offer only OpenGL 3.3; the demo must say so and exit 1.
    const std::string command = std::string("MESA_GL_VERSION_OVERRIDE=3.3 SDL_AUDIODRIVER=dummy '") +
                                TRELLUME_ENGINE_EXE + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(output.find("OpenGL 4.3"), std::string::npos) << output;
}
