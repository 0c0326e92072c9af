#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TrellumeEngineApp.h"
#include "platform/App.h"
#include "platform/Image.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <epoxy/gl.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <cstdio>
#include <filesystem>

#include "TempDir.h"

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
    // The shipped executable in folders of its own: it opens robot.FBX and the music from there.
    TempDir dir("trellume-launch");
    const auto folder = [&](const std::string& name) {
        std::filesystem::create_directory(dir / name);
        return dir / name;
    };
    const auto empty = folder("empty");
    std::filesystem::create_directory(folder("directory") / "robot.FBX");
    ASSERT_EQ(::mkfifo((folder("pipe") / "robot.FBX").c_str(), 0600), 0);
    // No robot.FBX, so the start-up fails whatever the music does, but opens the music all the same.
    ASSERT_EQ(::mkfifo((folder("music-pipe") / "zemplo4.mp3").c_str(), 0600), 0);
    const std::string exe = std::string("'") + TRELLUME_ENGINE_EXE + "'";
    const std::string run = std::filesystem::current_path().string();
    const auto in = [](const std::filesystem::path& folder) { return "cd '" + folder.string() + "' && "; };
    // A start that hangs is killed, and fails, long before the suite's own time limit.
    const auto start = [&](const std::string& environment = "") {
        return "timeout -k 10 300 env " + environment + " SDL_AUDIODRIVER=dummy " + exe;
    };
    struct Case {
        const char* what;
        std::string command;
        const char* message;
    };
    const Case cases[] = {
        {"a context below 4.3", start("MESA_GL_VERSION_OVERRIDE=3.3"), "OpenGL 4.3"},
        {"no robot.FBX", in(empty) + start(), "Error: Unable to import robot.FBX"},
        {"robot.FBX a directory", in(dir / "directory") + start(),
         "Error: Unable to import robot.FBX: cannot open robot.FBX: not a regular file"},
        {"robot.FBX a named pipe", in(dir / "pipe") + start(),
         "Error: Unable to import robot.FBX: cannot open robot.FBX: not a regular file"},
        {"the music a named pipe", in(dir / "music-pipe") + start(),
         "cannot stream \"zemplo4.mp3\": not a regular file"},
        {"no display", in(run) + start("-u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR='" + empty.string() + "'"),
         "cannot open a window: no display"},
        // GLSL 4.30 withheld: the galaxy program cannot build, every other one can.
        {"a program that does not build",
         in(run) + start("MESA_GL_VERSION_OVERRIDE=4.3 MESA_GLSL_VERSION_OVERRIDE=330"),
         "assets/pass_through.vert + assets/post/color2.frag, exception type: cinder::gl::GlslProg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = runCommand(c.command);
        EXPECT_EQ(outcome.status, 1) << outcome.output;
        EXPECT_NE(outcome.output.find(c.message), std::string::npos) << outcome.output;
    }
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

namespace {

// Where the X server has the window, whatever SDL believes.
SDL_Rect serverPlacement(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    SDL_Rect placed{};
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return placed;
    XWindowAttributes attributes;
    XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes);
    Window child;
    XTranslateCoordinates(info.info.x11.display, info.info.x11.window, attributes.root, 0, 0, &placed.x, &placed.y,
                          &child);
    placed.w = attributes.width;
    placed.h = attributes.height;
    return placed;
}

// Whether something other than the X server places windows (off X, the compositor does).
bool hasWindowManager(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return true;
    Display* display = info.info.x11.display;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = check != None &&
                       XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType,
                                          &type, &format, &items, &after, &data) == Success &&
                       items > 0;
    if (data)
        XFree(data);
    return found;
}

}  // namespace

// Full screen covers the display the window is on, also where no window manager moves the
// window (the tests' bare Xvfb, a kiosk); out of it the window takes its set size again.
TEST(Launch, FullScreenCoversTheDisplayWithoutAWindowManager)
{
    struct Blank : app::App {};
    const auto text = [](int x, int y, int w, int h) {
        return std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(x) + "," + std::to_string(y);
    };
    std::vector<std::string> placed, drawn;  // per frame: where the server has it, what GL draws
    std::string display, displaySize;
    bool managed = false;
    app::LaunchOptions options;
    options.afterFrame = [&](app::App& a) {
        SDL_Rect bounds{};
        SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(a.nativeWindow()), &bounds);
        display = text(bounds.x, bounds.y, bounds.w, bounds.h);
        displaySize = text(0, 0, bounds.w, bounds.h);
        managed = hasWindowManager(a.nativeWindow());
        const SDL_Rect p = serverPlacement(a.nativeWindow());
        placed.push_back(text(p.x, p.y, p.w, p.h));
        drawn.push_back(text(0, 0, a.getWindowWidth(), a.getWindowHeight()));
        a.setFullScreen(placed.size() == 2);  // off after the first frame, on again after the second
        return placed.size() < 3;
    };
    const auto settings = [](app::Settings* s) {
        s->setWindowSize(1920, 1080);  // larger than the tests' display
        s->setFullScreen(true);
    };
    EXPECT_EQ(app::launch<Blank>("full screen", settings, options), 0);
    if (managed)
        GTEST_SKIP() << "a window manager places the window, in its own time";
    const std::vector<std::string> expectedDrawn = {displaySize, text(0, 0, 1920, 1080), displaySize};
    EXPECT_EQ(drawn, expectedDrawn);
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(placed[0], display) << "started full screen";
    EXPECT_EQ(placed[1].substr(0, 9), "1920x1080") << "full screen off";
    EXPECT_EQ(placed[2], display) << "full screen on again";
}
