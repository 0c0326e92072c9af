#pragma once
// The application framework: one window with an OpenGL 4.3+ core context, the
// main loop (update, draw, swap, event pump) and the services the engine asks of it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <glm/glm.hpp>

struct SDL_Window;

namespace cinder {

class Surface8u;

namespace app {

struct KeyEvent {
    enum Code { Unknown = 0, Space = 32, Escape = 27 };
    char32_t character = 0;  // the character the key produced (Shift included), 0 if none
    int code = Unknown;      // Space or Escape for the named keys
};

class App;

// Launch settings, filled by the application's prepareSettings before it is constructed.
class Settings {
public:
    void setWindowSize(int width, int height) { mWindowSize = {width, height}; }
    void setFullScreen(bool fullScreen = true) { mFullScreen = fullScreen; }
    void disableFrameRate() { mFrameRateEnabled = false; }
    void setTitle(std::string title) { mTitle = std::move(title); }

    glm::ivec2 getWindowSize() const { return mWindowSize; }
    bool isFullScreen() const { return mFullScreen; }
    bool isFrameRateEnabled() const { return mFrameRateEnabled; }
    const std::string& getTitle() const { return mTitle; }

private:
    glm::ivec2 mWindowSize{640, 480};
    bool mFullScreen = false;
    bool mFrameRateEnabled = true;
    std::string mTitle;
};

// Test seam: what tests and tools may change about a launch. The shipped
// executable passes none of it.
struct LaunchOptions {
    std::optional<glm::ivec2> windowSize;  // replaces the settings' size
    std::optional<bool> fullScreen;        // pins the window mode: full-screen switches are only recorded
    bool hidden = false;                   // no visible window (tests)
    std::function<double()> clock;         // replaces the timer's seconds
    std::function<bool(App&)> afterFrame;  // after each draw, before its swap; false ends the loop
    std::function<void(App&)> afterSetup;  // after construction, set-up and the first resize
};

// Thrown when the window or a suitable GL context cannot be had.
class WindowExc : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class App {
public:
    App();
    virtual ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    virtual void setup() {}
    virtual void update() {}
    virtual void draw() {}
    virtual void resize() {}
    virtual void cleanup() {}

    static App* get() { return sInstance; }

    void quit() { mQuitRequested = true; }
    // A quit because something failed: the launch then reports exit status 1.
    void quitWithError()
    {
        mExitStatus = 1;
        quit();
    }
    bool isQuitRequested() const { return mQuitRequested; }
    int getExitStatus() const { return mExitStatus; }

    void hideCursor();
    void showCursor();
    bool isCursorVisible() const { return mCursorVisible; }

    double getElapsedSeconds() const;
    std::uint32_t getElapsedFrames() const { return mFrameCount; }
    float getAverageFps() const { return mAverageFps; }

    bool isFullScreen() const;
    void setFullScreen(bool fullScreen);

    glm::ivec2 getWindowSize() const;
    int getWindowWidth() const { return getWindowSize().x; }
    int getWindowHeight() const { return getWindowSize().y; }
    float getWindowAspectRatio() const;
    float getWindowContentScale() const { return 1.0f; }

    // Folder of the executable.
    static std::filesystem::path getAppPath();

    // The window's last presented frame, upright, 8-bit RGBA.
    Surface8u copyWindowSurface() const;

    // Key listeners see every key press, first registered first.
    using KeyListener = std::function<void(const KeyEvent&)>;
    void addKeyListener(KeyListener listener) { mKeyListeners.push_back(std::move(listener)); }
    void dispatchKey(const KeyEvent& event);

    SDL_Window* nativeWindow() const { return mWindow; }

    // Runs the main loop; used by launch().
    void runLoop(const LaunchOptions& options);
    void pumpEvents();
    // Resets the window's framebuffer binding, viewport and window matrices, then calls resize.
    // The event pump calls it only for a size that differs from the last one it was called at.
    void windowSized();

private:
    friend void prepareLaunch(const Settings&, const LaunchOptions&);
    void enterFullScreen();
    void leaveFullScreen();

    static inline App* sInstance = nullptr;
    SDL_Window* mWindow = nullptr;
    glm::ivec2 mWindowedSize{0, 0};  // the size the window takes out of full screen
    glm::ivec2 mSizedSize{-1, -1};   // the drawable size of the last windowSized
    void* mContext = nullptr;
    bool mQuitRequested = false;
    int mExitStatus = 0;
    bool mCursorVisible = true;
    bool mWindowModePinned = false;
    bool mFullScreenRequested = false;  // what the app asked for while the mode is pinned
    std::uint32_t mFrameCount = 0;
    float mAverageFps = 0.0f;
    double mFpsSampleStart = 0.0;
    std::uint32_t mFpsSampleFrames = 0;
    std::uint64_t mTimerStart = 0;
    std::function<double()> mClock;
    std::vector<KeyListener> mKeyListeners;
};

// Records the settings the next App constructor opens its window with.
void prepareLaunch(const Settings& settings, const LaunchOptions& options);
void finishLaunch();

// Creates, runs and deletes an application: construction with the context current,
// set-up hook, one resize, the loop until quit, clean-up, deletion.
// Returns 0, or 1 when no window or GL 4.3 context could be had or the app quit with an error.
template <class AppT>
int launch(const std::string& name, const std::function<void(Settings*)>& prepareSettings,
           const LaunchOptions& options = {})
{
    Settings settings;
    settings.setTitle(name);
    if (prepareSettings)
        prepareSettings(&settings);
    prepareLaunch(settings, options);
    std::unique_ptr<AppT> app;
    try {
        app = std::make_unique<AppT>();
    } catch (const WindowExc&) {
        finishLaunch();
        return 1;  // already logged
    }
    app->setup();
    app->windowSized();
    if (options.afterSetup)
        options.afterSetup(*app);
    if (!app->isQuitRequested())
        app->runLoop(options);
    app->cleanup();
    const int status = app->getExitStatus();
    app.reset();
    finishLaunch();
    return status;
}

// Free functions over the running application.
glm::ivec2 getWindowSize();
float getWindowAspectRatio();
glm::ivec2 toPixels(glm::ivec2 points);
float toPixels(float points);
double getElapsedSeconds();
std::uint32_t getElapsedFrames();
std::filesystem::path getAppPath();

}  // namespace app
}  // namespace cinder

namespace ci = cinder;
