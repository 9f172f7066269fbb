// The demo on a web page. The page loads this program, which takes the canvas's WebGL 2 context and
// builds the shader renderer for the scene at once; the demo itself starts when the page's start
// button is pressed (browsers let a page play sound only after a user gesture). From then on the
// browser calls one frame per display refresh: the frame reads the music clock and draws, as the
// native loop does when no message waits. Escape, or the end of the timeline, runs the shutdown and
// tells the page, which shows its end card.
#include <GLES3/gl3.h>
#include <emscripten.h>

#include <cstdint>

#include "music/output.h"
#include "platform/display.h"
#include "platform/web/web.h"
#include "render/render_shader.h"
#include "scene/link.h"
#include "scene/loader.h"
#include "shell/frame.h"
#include "shell/frame_shader.h"

namespace vandrix {

namespace {

enum class Phase { waiting, running, ended };

struct WebDemo {
    Phase phase = Phase::waiting;
    bool ready = false;  // the context, the scene and the renderer are there
    Scene scene{};
    ShaderFrame frame;
    float start = 0.0f;
    double framesDrawn = 0.0;
    // The frame at the demo's own 512x384, drawn on request into a target of its own.
    bool fixedSizeMade = false;
    ShaderFrame fixedSize;
    ShaderTarget fixedSizeTarget;
    std::uint8_t fixedSizePixels[displayWidth * displayHeight * 4];
};

WebDemo demo;

constexpr double millisecond = static_cast<double>(0.001f);

EM_JS(void, webTellPage, (const char* event), {
    var handler = Module['vandrixEvent'];
    if (handler) handler(UTF8ToString(event));
});

float clockSeconds() {
    const auto ms = static_cast<std::uint32_t>(musicClock());
    return static_cast<float>(ms * millisecond);
}

// Draws the frame for demo time t on the canvas, laid out at the canvas's size.
void drawOnCanvas(float t) {
    int width = 0;
    int height = 0;
    displayDrawableSize(&width, &height);
    if (width != demo.frame.layout.width || height != demo.frame.layout.height) {
        resizeShaderFrame(&demo.frame, frameLayout(width, height));
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    drawShaderFrame(&demo.frame, &demo.scene, t);
}

void releaseFixedSize() {
    if (!demo.fixedSizeMade) return;
    freeShaderTarget(&demo.fixedSizeTarget);
    freeShaderFrame(&demo.fixedSize);
    demo.fixedSizeMade = false;
}

void finish() {
    emscripten_cancel_main_loop();
    musicStop();
    releaseFixedSize();
    freeShaderFrame(&demo.frame);
    freeScene(&demo.scene);
    demo.ready = false;
    displayReleaseContext();
    displayClose();
    displayRestoreMode();
    demo.phase = Phase::ended;
    webTellPage("ended");
}

float demoTimeNow() {
    const auto ms = static_cast<std::uint32_t>(musicClock());
    return static_cast<float>(ms * millisecond - demo.start);
}

void frame() {
    if (demo.phase != Phase::running) return;
    if (displayPoll() == DisplayPoll::quit) {
        finish();
        return;
    }
    // The audio node refills the ring after every pull; a pass per frame also serves the silent
    // stand-in device, which pulls nothing.
    feederPass();
    const float t = demoTimeNow();
    drawOnCanvas(t);
    displaySwapBuffers();
    demo.framesDrawn += 1.0;
    if (t >= demoEndTime) finish();
}

void onVisibility(bool hidden) {
    if (demo.phase == Phase::running) webWavePause(hidden);
}

}  // namespace

}  // namespace vandrix

using namespace vandrix;

// The page's start button: the music, then the frames. Runs inside the click, so the browser lets
// the audio context start. False when the page has no WebGL 2 or the demo has already run.
extern "C" EMSCRIPTEN_KEEPALIVE int webStart() {
    if (demo.phase != Phase::waiting || !demo.ready) return 0;
    musicStart();
    demo.start = clockSeconds();
    demo.phase = Phase::running;
    webDisplayOnVisibility(onVisibility);
    webTellPage("started");
    emscripten_set_main_loop(frame, 0, 0);
    return 1;
}

// Refills the ring right after the page's audio node has pulled frames from it.
extern "C" EMSCRIPTEN_KEEPALIVE void webAudioPulled() { feederPass(); }

// What the page and its tests read: the music clock in milliseconds, demo time in seconds, and
// the frames drawn so far.
extern "C" EMSCRIPTEN_KEEPALIVE int webClockMs() { return musicClock(); }
extern "C" EMSCRIPTEN_KEEPALIVE float webDemoTime() { return demo.phase == Phase::running ? demoTimeNow() : 0.0f; }
extern "C" EMSCRIPTEN_KEEPALIVE double webFramesDrawn() { return demo.framesDrawn; }

// The frame for demo time t at the demo's own 512x384, RGBA with the bottom row first, drawn with
// the page's renderer into a target of its own (the canvas is left as it is). Null before the page
// is ready or after the demo has ended.
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint8_t* webFrameAt(float t) {
    if (!demo.ready) return nullptr;
    if (!demo.fixedSizeMade) {
        if (!createShaderTarget(&demo.fixedSizeTarget, displayWidth, displayHeight, 0)) return nullptr;
        if (!createShaderFrame(&demo.fixedSize, &demo.scene, frameLayout(displayWidth, displayHeight))) {
            freeShaderTarget(&demo.fixedSizeTarget);
            return nullptr;
        }
        demo.fixedSizeMade = true;
    }
    bindShaderTarget(&demo.fixedSizeTarget);
    drawShaderFrame(&demo.fixedSize, &demo.scene, t);
    readShaderTarget(&demo.fixedSizeTarget, demo.fixedSizePixels);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return demo.fixedSizePixels;
}

int main() {
    displayChangeMode(displayWidth, displayHeight, displayColorBits);
    if (!displayOpen("Vandrix")) {
        webTellPage("no-webgl2");
        return 0;
    }
    demo.scene = loadScene("test.dmp");
    int width = 0;
    int height = 0;
    displayDrawableSize(&width, &height);
    if (!createShaderFrame(&demo.frame, &demo.scene, frameLayout(width, height))) {
        freeScene(&demo.scene);
        displayReleaseContext();
        displayClose();
        webTellPage("no-webgl2");
        return 0;
    }
    demo.ready = true;
    // Black until the start.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    webTellPage("ready");
    return 0;
}
