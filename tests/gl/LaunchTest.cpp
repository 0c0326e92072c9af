#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TrellumeEngineApp.h"
#include "platform/App.h"
#include "platform/Image.h"

#include <epoxy/gl.h>

#include <sys/wait.h>
#include <cstdio>
#include <filesystem>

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
    const std::vector<std::string> expected = {"construct", "setup", "resize",  "update 1", "draw",
                                               "update 2",  "draw",  "cleanup", "destruct"};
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
    int frames = 0;
    app::LaunchOptions options = smallWindow(3);
    options.afterFrame = [&](app::App&) { return ++frames < 3; };
    const int status =
        app::launch<TrellumeEngineApp>("TrellumeEngineApp", &TrellumeEngineApp::prepareSettings, options);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(frames, 3);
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

namespace {

struct Outcome {
    int status = -1;  // exit status, or -1 when the process did not exit normally
    std::string output;
};

// Runs a shell command and collects its standard output and error.
Outcome runCommand(const std::string& command)
{
    Outcome outcome;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return outcome;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        outcome.output += buffer;
    const int status = pclose(pipe);
    if (WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
    return outcome;
}

}  // namespace

TEST(Launch, AFailedStartUpExitsNonZeroWithItsMessage)
{
    // The shipped executable in a folder of its own: it opens robot.FBX and the music from there.
    const auto empty = std::filesystem::temp_directory_path() / "trellume-launch-empty";
    std::filesystem::create_directories(empty);
    std::filesystem::remove(empty / "robot.FBX");
    const std::string exe = std::string("'") + TRELLUME_ENGINE_EXE + "'";
    const std::string run = std::filesystem::current_path().string();
    struct Case {
        const char* what;
        std::string command;
        const char* message;
    };
    const Case cases[] = {
        {"a context below 4.3", "MESA_GL_VERSION_OVERRIDE=3.3 SDL_AUDIODRIVER=dummy " + exe, "OpenGL 4.3"},
        {"no robot.FBX", "cd '" + empty.string() + "' && SDL_AUDIODRIVER=dummy " + exe,
         "Error: Unable to import robot.FBX"},
        // GLSL 4.30 withheld: the galaxy program cannot build, every other one can.
        {"a program that does not build",
         "cd '" + run + "' && MESA_GL_VERSION_OVERRIDE=4.3 MESA_GLSL_VERSION_OVERRIDE=330 SDL_AUDIODRIVER=dummy " + exe,
         "assets/pass_through.vert + assets/post/color2.frag, exception type: cinder::gl::GlslProg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = runCommand(c.command);
        EXPECT_EQ(outcome.status, 1) << outcome.output;
        EXPECT_NE(outcome.output.find(c.message), std::string::npos) << outcome.output;
    }
    std::filesystem::remove_all(empty);
}

TEST(Launch, TheEngineNeedsNoCallAboveOpenGL43)
{
    // Mesa offers only OpenGL 4.3, without the later extensions whose calls stand in for 4.4
    // and 4.5 ones; this test binary runs the engine's frames again in a child under it.
    const char* withheld[] = {
        "GL_ARB_direct_state_access",
        "GL_ARB_buffer_storage",
        "GL_ARB_clear_texture",
        "GL_ARB_multi_bind",
        "GL_ARB_clip_control",
        "GL_ARB_texture_barrier",
        "GL_ARB_get_texture_sub_image",
        "GL_ARB_query_buffer_object",
        "GL_ARB_enhanced_layouts",
        "GL_ARB_ES3_1_compatibility",
        "GL_KHR_robustness",
        "GL_ARB_indirect_parameters",
        "GL_ARB_polygon_offset_clamp",
        "GL_ARB_shader_draw_parameters",
        "GL_ARB_texture_filter_anisotropic",
        "GL_ARB_gl_spirv",
    };
    std::string extensions;
    for (const char* name : withheld)
        extensions += std::string(extensions.empty() ? "" : " ") + "-" + name;
    const std::string tests =
        "Launch.EngineStartsRunsAFewFramesAndQuits:Engine.EverySwitchCombinationDrawsWithoutGlError";
    const std::string command = "MESA_GL_VERSION_OVERRIDE=4.3 MESA_EXTENSION_OVERRIDE='" + extensions +
                                "' SDL_AUDIODRIVER=dummy '" + std::filesystem::read_symlink("/proc/self/exe").string() +
                                "' --gtest_filter='" + tests + "'";
    const Outcome outcome = runCommand(command);
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("[  PASSED  ] 2 tests."), std::string::npos) << outcome.output;
}
