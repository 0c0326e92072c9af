/*
 * Implements the SDL-based window, OpenGL context and main loop. The App constructor takes no
 * arguments, so prepareLaunch first parks the settings and options in a file-level global for it
 * to read, and finishLaunch clears that global afterwards. Construction brings up SDL video,
 * checks for a real display, creates a hidden window and a 4.3 core context, and registers the
 * instance for the free functions. runLoop then repeats update, draw, the afterFrame hook, the
 * event pump and the buffer swap until a quit is requested.
 */
#include "platform/App.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/Gl.h"
#include "platform/Image.h"
#include "platform/Log.h"

namespace cinder::app {
namespace {

// Holds what launch() passed in until the next App constructor copies out what it needs.
struct PendingLaunch {
    Settings settings;
    LaunchOptions options;
};
PendingLaunch gPending;

// Both the application quit event and closing the window end the loop the same way.
bool isQuitEvent(const SDL_Event& event)
{
    return event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
}

// Without a display SDL falls back to drivers that draw into memory: the demo would run on,
// unseen. They count only when SDL_VIDEODRIVER asks for them by name.
bool hasDisplay()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    // An explicit SDL_VIDEODRIVER is accepted as is, so tests can ask for the offscreen driver on
    // purpose.
    if (asked && *asked)
        return true;
    // A null driver name, or one of the two memory-only drivers, counts as no display.
    return driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

}  // namespace

void prepareLaunch(const Settings& settings, const LaunchOptions& options) { gPending = {settings, options}; }

void finishLaunch()
{
    // Resetting to defaults keeps a later launch from inheriting this one's clock or callbacks.
    gPending = {};
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

App::App()
{
    const Settings& settings = gPending.settings;
    const LaunchOptions& options = gPending.options;
    // The clock is copied into the member because gPending is reset once the launch finishes.
    mClock = options.clock;

    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        CI_LOG_E("cannot open a window: " << SDL_GetError());
        throw WindowExc(SDL_GetError());
    }
    if (!hasDisplay()) {
        const std::string reason =
            std::string("no display (DISPLAY unset or naming no server); SDL offers only its \"") +
            SDL_GetCurrentVideoDriver() + "\" driver, which shows nothing";
        CI_LOG_E("cannot open a window: " << reason);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw WindowExc(reason);
    }
    // These attributes must be set before the window and context exist, since SDL applies them
    // when it creates them.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    // Options win over settings; for example, an options size of 320x240 replaces the default
    // 640x480.
    const glm::ivec2 size = options.windowSize.value_or(settings.getWindowSize());
    const bool fullScreen = options.fullScreen.value_or(settings.isFullScreen());
    // Made hidden and shown once its mode is set, so a window manager maps it full screen at once.
    const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
    mWindow = SDL_CreateWindow(settings.getTitle().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.x,
                               size.y, flags);
    // Remembered so leaveFullScreen can restore the window to this size.
    mWindowedSize = size;
    if (mWindow && fullScreen)
        enterFullScreen();
    if (mWindow && !options.hidden)
        SDL_ShowWindow(mWindow);
    // The mWindow checks above let every window-creation failure end up in this one branch.
    if (!mWindow) {
        CI_LOG_E("cannot open a window: " << SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw WindowExc(SDL_GetError());
    }
    mContext = SDL_GL_CreateContext(mWindow);
    if (!mContext) {
        CI_LOG_E("cannot create an OpenGL 4.3 core context: " << SDL_GetError());
        SDL_DestroyWindow(mWindow);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw WindowExc(SDL_GetError());
    }
    SDL_GL_MakeCurrent(mWindow, mContext);
    // epoxy_gl_version gives major*10+minor, so 4.6 reads as 46 and prints as "4.6". The check
    // also rejects GL ES contexts.
    if (epoxy_gl_version() < 43 || !epoxy_is_desktop_gl()) {
        CI_LOG_E("OpenGL 4.3 core or later is needed, this context offers " << epoxy_gl_version() / 10 << "."
                                                                            << epoxy_gl_version() % 10);
        SDL_GL_DeleteContext(mContext);
        SDL_DestroyWindow(mWindow);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw WindowExc("OpenGL 4.3 core context not available");
    }
    // The mode is pinned only when the options fixed it. The requested value starts from the
    // settings, so isFullScreen reports what the app asked for, not what the window was given.
    mWindowModePinned = options.fullScreen.has_value();
    mFullScreenRequested = settings.isFullScreen();
    gl::detail::contextCreated(getWindowSize());
    // The origin the default clock measures from.
    mTimerStart = SDL_GetPerformanceCounter();
    // Set last, so App::get() only ever returns an App whose construction has finished.
    sInstance = this;
}

App::~App()
{
    // Cleared only when it points at this instance.
    if (sInstance == this)
        sInstance = nullptr;
    // Called while the context still exists, before it and the window are deleted.
    gl::detail::contextDestroying();
    SDL_GL_DeleteContext(mContext);
    SDL_DestroyWindow(mWindow);
}

void App::hideCursor()
{
    SDL_ShowCursor(SDL_DISABLE);
    mCursorVisible = false;
}

void App::showCursor()
{
    SDL_ShowCursor(SDL_ENABLE);
    mCursorVisible = true;
}

double App::getElapsedSeconds() const
{
    if (mClock)
        return mClock();
    // Performance-counter ticks divided by ticks per second give seconds since construction.
    return double(SDL_GetPerformanceCounter() - mTimerStart) / double(SDL_GetPerformanceFrequency());
}

bool App::isFullScreen() const
{
    // While pinned, the answer is the recorded request, not the window's real flags.
    if (mWindowModePinned)
        return mFullScreenRequested;
    return (SDL_GetWindowFlags(mWindow) & SDL_WINDOW_FULLSCREEN) != 0;
}

void App::setFullScreen(bool fullScreen)
{
    // While pinned, a switch is only recorded and the window is left untouched.
    if (mWindowModePinned) {
        mFullScreenRequested = fullScreen;
        return;
    }
    // Asking for the current mode does nothing.
    if (fullScreen == isFullScreen())
        return;
    if (fullScreen)
        enterFullScreen();
    else
        leaveFullScreen();
}

void App::enterFullScreen()
{
    // SDL leaves the window's placement to the window manager; without one (a bare X server, a
    // kiosk) the window would keep its windowed size and place, so it is put over the display first.
    SDL_Rect bounds;
    // If the display bounds can't be read, positioning is skipped but full screen is still
    // requested.
    if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(mWindow), &bounds) == 0) {
        SDL_SetWindowPosition(mWindow, bounds.x, bounds.y);
        SDL_SetWindowSize(mWindow, bounds.w, bounds.h);
    }
    SDL_SetWindowFullscreen(mWindow, SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void App::leaveFullScreen()
{
    SDL_SetWindowFullscreen(mWindow, 0);
    // SDL returns a negative index on error, so the index is clamped to display 0.
    const int display = std::max(SDL_GetWindowDisplayIndex(mWindow), 0);
    // The size is restored before centering, so the window is centered at its windowed size.
    SDL_SetWindowSize(mWindow, mWindowedSize.x, mWindowedSize.y);
    SDL_SetWindowPosition(mWindow, SDL_WINDOWPOS_CENTERED_DISPLAY(display), SDL_WINDOWPOS_CENTERED_DISPLAY(display));
}

glm::ivec2 App::getWindowSize() const
{
    glm::ivec2 size;
    // The drawable size in pixels, which is what viewports and glReadPixels work in.
    SDL_GL_GetDrawableSize(mWindow, &size.x, &size.y);
    return size;
}

float App::getWindowAspectRatio() const
{
    const glm::ivec2 size = getWindowSize();
    // For example, a 1920x1080 drawable gives about 1.778.
    return float(size.x) / float(size.y);
}

std::filesystem::path App::getAppPath()
{
    std::error_code ec;
    // Reads the Linux link to the running executable. If that fails, the current working directory
    // is used instead.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

Surface8u App::copyWindowSurface() const
{
    const glm::ivec2 size = getWindowSize();
    Surface8u surface(size.x, size.y, 4);
    // The read framebuffer, read buffer and pack alignment are saved here and restored after the
    // copy, so the caller's GL state is unchanged.
    GLint previousRead = 0, previousFbo = 0, previousAlign = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousFbo);
    glGetIntegerv(GL_READ_BUFFER, &previousRead);
    glGetIntegerv(GL_PACK_ALIGNMENT, &previousAlign);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // Events are handled before the swap, so the last frame drawn is still in the back
    // buffer (after a swap its contents are undefined, and the front buffer of a hidden or
    // composited window cannot be read).
    glReadBuffer(GL_BACK);
    // An alignment of 1 means rows have no padding, which the row copy below assumes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Four bytes per pixel, so 640x480 needs 1,228,800 bytes.
    std::vector<std::uint8_t> rows(std::size_t(size.x) * size.y * 4);
    glReadPixels(0, 0, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // Surface row y takes GL row size.y-1-y; at a height of 480, surface row 0 comes from GL row
    // 479.
    for (int y = 0; y < size.y; ++y)  // GL rows run bottom-up
        std::copy_n(rows.data() + std::size_t(size.y - 1 - y) * size.x * 4, size.x * 4, surface.row(y));
    glPixelStorei(GL_PACK_ALIGNMENT, previousAlign);
    glReadBuffer(GLenum(previousRead));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousFbo));
    return surface;
}

void App::windowSized()
{
    // Recorded first, so pumpEvents can tell a real size change from a repeated report.
    mSizedSize = getWindowSize();
    gl::detail::windowResized(mSizedSize);
    resize();
}

void App::dispatchKey(const KeyEvent& event)
{
    // A listener may add listeners; iterate by index over the ones present now.
    const std::size_t count = mKeyListeners.size();
    // Indexing stays valid even if a listener's push_back reallocates the vector. Listeners added
    // during this dispatch first see the next key.
    for (std::size_t i = 0; i < count; ++i)
        mKeyListeners[i](event);
}

void App::pumpEvents()
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        // quit only sets the flag; the loop still finishes the current frame's pump and swap.
        if (isQuitEvent(event)) {
            quit();
        } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            // The window system reports the size once more when it maps the window; a size the
            // app already has is no resize.
            if (getWindowSize() != mSizedSize)
                windowSized();
        } else if (event.type == SDL_TEXTINPUT) {
            // Printable keys arrive as the character they produce, Shift included.
            const unsigned char c = static_cast<unsigned char>(event.text.text[0]);
            // Only 0x21 to 0x7e pass, which is printable ASCII without space. Space comes from the
            // key-down branch, so it isn't sent twice. A multi-byte character's lead byte is 0x80
            // or more and is dropped.
            if (c >= 0x21 && c < 0x7f)
                dispatchKey({char32_t(c), KeyEvent::Unknown});
        } else if (event.type == SDL_KEYDOWN) {
            if (event.key.keysym.sym == SDLK_ESCAPE)
                dispatchKey({0, KeyEvent::Escape});
            else if (event.key.keysym.sym == SDLK_SPACE)
                dispatchKey({U' ', KeyEvent::Space});
        }
    }
}

void App::runLoop(const LaunchOptions& options)
{
    // Without this, SDL sends no SDL_TEXTINPUT events and printable keys would never reach the
    // listeners.
    SDL_StartTextInput();
    mFpsSampleStart = getElapsedSeconds();
    while (!mQuitRequested) {
        // Counted before update, so the first frame's update sees a count of 1.
        ++mFrameCount;
        update();
        draw();
        // Keys (and with them screenshots) are handled while this frame is still readable.
        if (options.afterFrame && !options.afterFrame(*this))
            break;
        pumpEvents();
        SDL_GL_SwapWindow(mWindow);
        ++mFpsSampleFrames;
        const double now = getElapsedSeconds();
        // Averages over windows of at least a second; 61 frames in 1.016 s gives about 60.0 fps.
        if (now - mFpsSampleStart >= 1.0) {
            mAverageFps = float(mFpsSampleFrames / (now - mFpsSampleStart));
            mFpsSampleStart = now;
            mFpsSampleFrames = 0;
        }
    }
}

// These forward to App::get(), so they are valid only while an App is registered.
glm::ivec2 getWindowSize() { return App::get()->getWindowSize(); }
float getWindowAspectRatio() { return App::get()->getWindowAspectRatio(); }
// Identity conversions, matching the content scale of 1.
glm::ivec2 toPixels(glm::ivec2 points) { return points; }
float toPixels(float points) { return points; }
double getElapsedSeconds() { return App::get()->getElapsedSeconds(); }
std::uint32_t getElapsedFrames() { return App::get()->getElapsedFrames(); }
std::filesystem::path getAppPath() { return App::getAppPath(); }

}  // namespace cinder::app
