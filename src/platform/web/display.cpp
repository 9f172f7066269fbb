// The web display: the page's canvas with a WebGL 2 context.
//
// The demo draws its 512x384 frame into a framebuffer of exactly that size, as on every other
// backend. displaySwapBuffers copies it onto the canvas, scaled to the largest 4:3 rectangle that
// fits the canvas's size on the page (in device pixels), nearest-neighbour so the pixels stay
// crisp, with black beside or above it; the browser shows the canvas when the frame's callback
// returns. Escape ends the demo; F, like the page's button, puts the canvas's box full screen
// and back. Every other key does nothing.
#include <GLES3/gl3.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdint>
#include <string_view>

#include "platform/display.h"
#include "platform/web/web.h"

namespace vandrix {

namespace {

constexpr const char* canvasId = "#canvas";

struct WebDisplay {
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;
    GLuint framebuffer = 0;
    GLuint colorBuffer = 0;
    GLuint depthBuffer = 0;
    bool quit = false;
    void (*onVisibility)(bool hidden) = nullptr;
};

WebDisplay display;

EM_JS(void, webToggleFullscreen, (), {
    var box = document.getElementById('stage') || Module['canvas'];
    if (!box) return;
    if (document.fullscreenElement) {
        document.exitFullscreen();
    } else if (box.requestFullscreen) {
        box.requestFullscreen().catch(function() {});
    }
});

EM_JS(void, webExitFullscreen, (), {
    if (document.fullscreenElement) document.exitFullscreen().catch(function() {});
});

EM_BOOL onKeyDown(int /*type*/, const EmscriptenKeyboardEvent* event, void* /*user*/) {
    if (event->repeat) return EM_FALSE;
    const char* key = event->key;
    if (key[0] == 'E' && std::string_view(key) == "Escape") {
        display.quit = true;
        return EM_TRUE;
    }
    if ((key[0] == 'f' || key[0] == 'F') && key[1] == '\0' && !event->ctrlKey && !event->altKey && !event->metaKey) {
        webToggleFullscreen();
        return EM_TRUE;
    }
    return EM_FALSE;
}

EM_BOOL onVisibilityChange(int /*type*/, const EmscriptenVisibilityChangeEvent* event, void* /*user*/) {
    if (display.onVisibility) display.onVisibility(event->hidden != 0);
    return EM_FALSE;
}

bool makeFramebuffer() {
    glGenRenderbuffers(1, &display.colorBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, display.colorBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, displayWidth, displayHeight);
    glGenRenderbuffers(1, &display.depthBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, display.depthBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, displayWidth, displayHeight);
    glGenFramebuffers(1, &display.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, display.framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, display.colorBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, display.depthBuffer);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void releaseFramebuffer() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &display.framebuffer);
    glDeleteRenderbuffers(1, &display.colorBuffer);
    glDeleteRenderbuffers(1, &display.depthBuffer);
    display.framebuffer = display.colorBuffer = display.depthBuffer = 0;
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

// The page draws the 512x384 frame and scales it onto the canvas; the window options are the
// page's own.
void displaySetOptions(DisplayOptions) {}

void displayDrawableSize(int* width, int* height) {
    *width = displayWidth;
    *height = displayHeight;
}

// The page has no display modes and shows its own cursor.
void displayChangeMode(int /*width*/, int /*height*/, int /*colorBits*/) {}

bool displayOpen(const char* title) {
    if (display.context) return true;
    emscripten_set_window_title(title);
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.alpha = EM_FALSE;
    attributes.depth = EM_FALSE;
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
    if (!makeFramebuffer()) {
        releaseFramebuffer();
        emscripten_webgl_make_context_current(0);
        emscripten_webgl_destroy_context(context);
        display.context = 0;
        return false;
    }
    display.quit = false;
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, onKeyDown);
    emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, onVisibilityChange);
    return true;
}

// Key presses come to the page as events between frames; the poll only reports what they asked.
DisplayPoll displayPoll() { return display.quit ? DisplayPoll::quit : DisplayPoll::empty; }

void displaySwapBuffers() {
    if (!display.context) return;
    int width = 0;
    int height = 0;
    fitCanvas(&width, &height);
    // The largest 4:3 rectangle inside the canvas, centred.
    int w = width;
    int h = width * 3 / 4;
    if (h > height) {
        h = height;
        w = height * 4 / 3;
    }
    const int x = (width - w) / 2;
    const int y = (height - h) / 2;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, display.framebuffer);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, width, height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBlitFramebuffer(0, 0, displayWidth, displayHeight, x, y, x + w, y + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, display.framebuffer);
    glViewport(0, 0, displayWidth, displayHeight);
}

void displayReleaseContext() {
    if (!display.context) return;
    releaseFramebuffer();
    // What stays on the canvas once the demo is over: black.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    emscripten_webgl_make_context_current(0);
    emscripten_webgl_destroy_context(display.context);
    display.context = 0;
}

void displayClose() {
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, nullptr);
    emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, nullptr);
    display.onVisibility = nullptr;
}

void displayRestoreMode() { webExitFullscreen(); }

void webDisplayOnVisibility(void (*callback)(bool hidden)) { display.onVisibility = callback; }

bool webDisplayReadFrame(std::uint8_t* rgba) {
    if (!display.context || !display.framebuffer) return false;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, display.framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, displayWidth, displayHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return true;
}

}  // namespace vandrix
