// The web display: the page's canvas with a WebGL 2 context.
//
// The canvas's drawing buffer follows the canvas's size on the page, in device pixels, and the demo
// draws its frame at that size (the shader renderer lays the picture area out in it, bars around),
// so the frame stays crisp at any size; the browser shows the canvas when the frame's callback
// returns. Escape leaves full screen, or else ends the demo once it runs (the page offers a replay;
// before the start it does nothing); F, like the page's button, puts the player (the canvas's box
// and the page's controls under it) full screen and back; Space, Left, Right and Home go to the
// demo's playback at once. The page keeps the keys it took from doing anything else (scrolling,
// pressing a focused button). Every other key does nothing, and no key with Ctrl, Alt or Meta is
// taken (Alt+Left is the browser's Back).
#include <GLES3/gl3.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <string_view>

#include "platform/display.h"
#include "platform/web/web.h"

namespace vandrix {

namespace {

constexpr const char* canvasId = "#canvas";

struct WebDisplay {
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;
    bool quit = false;
    void (*onVisibility)(bool hidden) = nullptr;
    bool (*onKey)(DisplayKey key) = nullptr;
    bool spaceTaken = false;  // the demo took the Space held down, so its release is kept too
};

WebDisplay display;

EM_JS(void, webToggleFullscreen, (), {
    var box = document.getElementById('player') || Module['canvas'];
    if (!box) return;
    if (document.fullscreenElement) {
        document.exitFullscreen();
    } else if (box.requestFullscreen) {
        box.requestFullscreen().catch(function() {});
    }
});

// Leaves full screen; false when the page was not full screen.
EM_JS(int, webExitFullscreen, (), {
    if (!document.fullscreenElement) return 0;
    document.exitFullscreen().catch(function() {});
    return 1;
});

// The playback key of a key event; DisplayKey::none for any other.
DisplayKey playbackKey(const EmscriptenKeyboardEvent* event) {
    if (event->ctrlKey || event->altKey || event->metaKey) return DisplayKey::none;
    const std::string_view key = event->key;
    if (key == " ") return DisplayKey::pause;
    if (key == "ArrowLeft") return DisplayKey::back;
    if (key == "ArrowRight") return DisplayKey::forward;
    if (key == "Home") return DisplayKey::restart;
    return DisplayKey::none;
}

EM_BOOL onKeyDown(int /*type*/, const EmscriptenKeyboardEvent* event, void* /*user*/) {
    const DisplayKey playback = playbackKey(event);
    if (playback != DisplayKey::none) {
        // A held arrow jumps again at the keyboard's pace, as in the native demo; a held Space or
        // Home does not toggle or restart over and over.
        const bool jump = playback == DisplayKey::back || playback == DisplayKey::forward;
        if (event->repeat && !jump) {
            const bool held = playback == DisplayKey::pause ? display.spaceTaken : display.onKey != nullptr;
            return held ? EM_TRUE : EM_FALSE;
        }
        const bool taken = display.onKey && display.onKey(playback);
        if (playback == DisplayKey::pause) display.spaceTaken = taken;
        return taken ? EM_TRUE : EM_FALSE;
    }
    if (event->repeat) return EM_FALSE;
    const char* key = event->key;
    if (key[0] == 'E' && std::string_view(key) == "Escape") {
        if (webExitFullscreen()) return EM_TRUE;
        if (!display.onKey) return EM_FALSE;
        display.quit = true;
        return EM_TRUE;
    }
    if ((key[0] == 'f' || key[0] == 'F') && key[1] == '\0' && !event->ctrlKey && !event->altKey && !event->metaKey) {
        webToggleFullscreen();
        return EM_TRUE;
    }
    return EM_FALSE;
}

// A focused button acts on Space when the key comes up: the release of a Space the demo took is
// kept from it too. One the demo did not take (before the start, after the end) presses the
// focused button, the end card's Replay for one.
EM_BOOL onKeyUp(int /*type*/, const EmscriptenKeyboardEvent* event, void* /*user*/) {
    if (playbackKey(event) != DisplayKey::pause) return EM_FALSE;
    const bool taken = display.spaceTaken;
    display.spaceTaken = false;
    return taken ? EM_TRUE : EM_FALSE;
}

EM_BOOL onVisibilityChange(int /*type*/, const EmscriptenVisibilityChangeEvent* event, void* /*user*/) {
    if (display.onVisibility) display.onVisibility(event->hidden != 0);
    return EM_FALSE;
}

// The canvas's drawing buffer follows its size on the page, in device pixels.
void fitCanvas(int* width, int* height) {
    double cssWidth = 0.0;
    double cssHeight = 0.0;
    emscripten_get_element_css_size(canvasId, &cssWidth, &cssHeight);
    const double ratio = emscripten_get_device_pixel_ratio();
    int w = static_cast<int>(cssWidth * ratio + 0.5);
    int h = static_cast<int>(cssHeight * ratio + 0.5);
    if (w < 1 || h < 1) {
        w = displayWidth;
        h = displayHeight;
    }
    int current_w = 0;
    int current_h = 0;
    emscripten_get_canvas_element_size(canvasId, &current_w, &current_h);
    if (current_w != w || current_h != h) emscripten_set_canvas_element_size(canvasId, w, h);
    *width = w;
    *height = h;
}

}  // namespace

// The page has no display modes and shows its own cursor.
void displayChangeMode(int /*width*/, int /*height*/, int /*colorBits*/) {}

const char* displayOpenProblem() { return "the browser gives the page no WebGL 2 context"; }

bool displayOpen(const char* title) {
    if (display.context) return true;
    emscripten_set_window_title(title);
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.alpha = EM_FALSE;
    attributes.depth = EM_TRUE;
    attributes.stencil = EM_FALSE;
    attributes.antialias = EM_FALSE;
    attributes.premultipliedAlpha = EM_FALSE;
    attributes.preserveDrawingBuffer = EM_FALSE;
    attributes.majorVersion = 2;
    attributes.minorVersion = 0;
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_create_context(canvasId, &attributes);
    if (context <= 0) return false;
    display.context = context;
    emscripten_webgl_make_context_current(context);
    display.quit = false;
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, onKeyDown);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, onKeyUp);
    emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, onVisibilityChange);
    return true;
}

// Key presses come to the page as events between frames; the poll reports what they asked, once.
DisplayPoll displayPoll() {
    if (!display.quit) return DisplayPoll::empty;
    display.quit = false;
    return DisplayPoll::quit;
}

// The playback keys go to the page's handler as they come (webDisplayOnKey), not through the poll.
DisplayKey displayTakeKey() { return DisplayKey::none; }

// The browser shows what was drawn once the frame's callback returns.
void displaySwapBuffers() {}

// The page decides the size: the demo always draws at the canvas's own size.
void displaySetOptions(DisplayOptions /*options*/) {}

void displayDrawableSize(int* width, int* height) { fitCanvas(width, height); }

void displayReleaseContext() {
    if (!display.context) return;
    // What stays on the canvas once the demo is over: black.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    emscripten_webgl_make_context_current(0);
    emscripten_webgl_destroy_context(display.context);
    display.context = 0;
}

void displayClose() {
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, nullptr);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, nullptr);
    emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, nullptr);
    display.onVisibility = nullptr;
    display.onKey = nullptr;
}

void displayRestoreMode() { webExitFullscreen(); }

void webDisplayOnVisibility(void (*callback)(bool hidden)) { display.onVisibility = callback; }

// A run that takes the keys begins: an Escape pressed before it is forgotten.
void webDisplayOnKey(bool (*callback)(DisplayKey key)) {
    display.onKey = callback;
    display.quit = false;
}

}  // namespace vandrix
