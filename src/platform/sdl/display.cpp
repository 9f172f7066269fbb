// The sdl display: one borderless full-screen SDL2 window with an OpenGL compatibility context.
//
// Where the display offers exactly the demo's mode (512x384) the window takes it full screen.
// Otherwise it covers the desktop at its own size: the demo draws its 512x384 frame into the
// framebuffer bound when the frame starts (after the first, the display scaler's own; see
// platform/common/frame_scaler.h), and displaySwapBuffers draws it as one quad scaled to the
// screen's height at 4:3, nearest-neighbour, with black bars beside it. The demo's own drawing
// never knows.
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "data/window_icon.h"
#include "platform/common/frame_scaler.h"
#include "platform/display.h"
#include "platform/gl.h"
#include "platform/sdl/quiet_stderr.h"

namespace vandrix {

namespace {

struct SdlDisplay {
    DisplayKey key = DisplayKey::none;  // the playback key not yet taken
    bool videoStarted = false;
    bool cursorHidden = false;
    bool exactMode = false;  // the display has a mode of exactly the demo's size
    SDL_DisplayMode mode{};
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    int drawableWidth = 0;
    int drawableHeight = 0;
    FrameScaler scaler;
    DisplayOptions options;
    std::string problem;  // why the last displayOpen failed
};

SdlDisplay display;

// With no display to answer, SDL falls back to video drivers that show nothing (offscreen, dummy,
// evdev): the demo would play its whole length to nobody. Such a driver counts as no display unless
// SDL_VIDEODRIVER asks for it by name.
bool invisibleDriver() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) return true;
    if (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "evdev") != 0)
        return false;
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    return asked == nullptr || SDL_strcasecmp(asked, driver) != 0;
}

// The line for the user when SDL's video has no display: SDL's reason, the X display asked for,
// and what to try.
std::string noDisplayProblem(const char* sdlError) {
    std::string problem = std::string("no display to show the demo on (SDL: ") + sdlError;
    const char* x = SDL_getenv("DISPLAY");
    problem += x == nullptr || *x == '\0' ? std::string("; DISPLAY is not set") : std::string("; DISPLAY=") + x;
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (asked != nullptr && *asked != '\0') {
        return problem + "); SDL_VIDEODRIVER=" + asked + " chose that driver: unset it, or try x11 or wayland";
    }
    return problem + "); run it in a desktop session, or choose SDL's video driver with SDL_VIDEODRIVER=x11 or wayland";
}

// Why SDL's video started on no display it can show: what its first driver, X11, says when asked
// by name.
std::string invisibleDriverProblem() {
    const int saved = quietStandardError();
    SDL_ClearError();
    std::string error = "it found only drivers that show nothing";
    if (SDL_VideoInit("x11") == 0) {
        SDL_VideoQuit();
    } else {
        error = SDL_GetError();
    }
    restoreStandardError(saved);
    return noDisplayProblem(error.c_str());
}

bool startVideo() {
    if (display.videoStarted) return true;
    // The Wayland library complains on standard error while SDL looks for a display; the reason
    // that matters is given in one line through displayOpenProblem.
    const int saved = quietStandardError();
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    restoreStandardError(saved);
    if (!started) {
        display.problem = noDisplayProblem(SDL_GetError());
        return false;
    }
    if (invisibleDriver()) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        display.problem = invisibleDriverProblem();
        return false;
    }
    display.videoStarted = true;
    // The display mode and the cursor are given back whatever way the process ends normally.
    std::atexit([] {
        displayRestoreMode();
        if (display.videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        display.videoStarted = false;
    });
    return true;
}

// Notes SDL's reason for a window or context that could not be made.
bool failed(const char* what) {
    display.problem = std::string(what) + " (SDL: " + SDL_GetError() + ")";
    return false;
}

// The demo's icon (the robot's silhouette, drawn by the build) on the window, for the task bar
// and the window list.
void setWindowIcon() {
    const data::WindowIcon icon = data::windowIcon();
    if (icon.rgba == nullptr) return;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(icon.rgba), icon.size,
                                                              icon.size, 32, 4 * icon.size, SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr) return;
    SDL_SetWindowIcon(display.window, surface);
    SDL_FreeSurface(surface);
}

bool makeContext();

}  // namespace

void displaySetOptions(DisplayOptions options) { display.options = options; }

const char* displayOpenProblem() { return display.problem.c_str(); }

void displayDrawableSize(int* width, int* height) {
    *width = displayWidth;
    *height = displayHeight;
    if (display.window != nullptr && display.options.nativeSize) SDL_GL_GetDrawableSize(display.window, width, height);
}

void displayChangeMode(int width, int height, int colorBits) {
    if (!startVideo()) return;
    if (display.options.windowed) return;  // a window on the desktop: no mode of its own, the cursor stays
    // SDL switches the mode when the full-screen window is shown; here we only look whether the
    // display has the demo's mode at all.
    display.exactMode = false;
    const int modes = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < modes; ++i) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
        if (m.w == width && m.h == height) {
            // Prefer the asked colour depth; any depth of the right size will do.
            if (!display.exactMode || static_cast<int>(SDL_BITSPERPIXEL(m.format)) == colorBits) display.mode = m;
            display.exactMode = true;
        }
    }
    if (SDL_ShowCursor(SDL_DISABLE) >= 0) display.cursorHidden = true;
}

bool displayOpen(const char* title) {
    display.problem.clear();
    if (!startVideo()) return false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 6);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, displayDepthBits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    // Without the demo's mode the window covers the desktop at the desktop's size; it is made
    // that size from the start, because without a window manager nothing would resize it.
    int width = displayWidth;
    int height = displayHeight;
    SDL_DisplayMode desktop;
    if (!display.exactMode && SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
        width = desktop.w;
        height = desktop.h;
    }
    if (display.options.windowed) {
        // A resizable window twice the frame's size, wherever the window manager puts it.
        display.exactMode = false;
        display.window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 2 * displayWidth,
                                          2 * displayHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
        if (display.window == nullptr) return failed("no window with OpenGL could be opened");
        return makeContext();
    }
    const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN;
    display.window = SDL_CreateWindow(title, 0, 0, width, height,
                                      flags | (display.exactMode ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP));
    if (display.window == nullptr && display.exactMode && SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
        // The mode was listed but could not be set: cover the desktop instead.
        display.exactMode = false;
        display.window =
            SDL_CreateWindow(title, 0, 0, desktop.w, desktop.h, flags | SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    if (display.window == nullptr) return failed("no full-screen window with OpenGL could be opened");
    if (display.exactMode) SDL_SetWindowDisplayMode(display.window, &display.mode);
    return makeContext();
}

namespace {

// The context of the window just made, current and shown with the focus.
bool makeContext() {
    display.context = SDL_GL_CreateContext(display.window);
    if (display.context == nullptr) {
        failed("no OpenGL context could be made for the window");
        SDL_DestroyWindow(display.window);
        display.window = nullptr;
        return false;
    }
    setWindowIcon();
    SDL_GL_MakeCurrent(display.window, display.context);
    SDL_GL_SetSwapInterval(1);  // vsync where the driver offers it; ignored where not

    SDL_ShowWindow(display.window);
    SDL_RaiseWindow(display.window);
    SDL_SetWindowInputFocus(display.window);
    return true;
}

}  // namespace

DisplayPoll displayPoll() {
    SDL_Event event;
    if (SDL_PollEvent(&event) == 0) return DisplayPoll::empty;
    switch (event.type) {
        case SDL_QUIT:
            return DisplayPoll::quit;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) return DisplayPoll::quit;
            break;
        case SDL_KEYDOWN:
            switch (event.key.keysym.sym) {
                case SDLK_ESCAPE: return DisplayPoll::quit;
                case SDLK_SPACE: display.key = DisplayKey::pause; break;
                case SDLK_LEFT: display.key = DisplayKey::back; break;
                case SDLK_RIGHT: display.key = DisplayKey::forward; break;
                case SDLK_HOME: display.key = DisplayKey::restart; break;
                default: break;
            }
            break;
        default:
            break;
    }
    return DisplayPoll::handled;
}

DisplayKey displayTakeKey() {
    const DisplayKey key = display.key;
    display.key = DisplayKey::none;
    return key;
}

void displaySwapBuffers() {
    if (display.window == nullptr) return;
    // The drawable may change size while the window manager settles the full-screen window.
    SDL_GL_GetDrawableSize(display.window, &display.drawableWidth, &display.drawableHeight);
    if (!display.options.nativeSize) frameScalerPresent(&display.scaler, display.drawableWidth, display.drawableHeight);
    SDL_GL_SwapWindow(display.window);
}

void displayReleaseContext() {
    if (display.context == nullptr) return;
    frameScalerRelease(&display.scaler);
    SDL_GL_MakeCurrent(display.window, nullptr);
    SDL_GL_DeleteContext(display.context);
    display.context = nullptr;
}

void displayClose() {
    if (display.window == nullptr) return;
    SDL_DestroyWindow(display.window);  // leaves full screen and gives the desktop mode back
    display.window = nullptr;
}

void displayRestoreMode() {
    if (!display.videoStarted) return;
    if (display.window != nullptr) SDL_SetWindowFullscreen(display.window, 0);
    if (display.cursorHidden) {
        SDL_ShowCursor(SDL_ENABLE);
        display.cursorHidden = false;
    }
}

}  // namespace vandrix
