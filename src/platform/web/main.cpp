// The demo on a web page. The page loads this program, which takes the canvas's WebGL 2 context at
// once; the demo itself starts when the page's start button is pressed (browsers let a page play
// sound only after a user gesture). From then on the browser calls one frame per display refresh:
// the frame reads the music clock and draws, as the native loop does when no message waits.
// Escape, or the end of the timeline, runs the shutdown and tells the page, which shows its end card.
#include <GLES3/gl3.h>
#include <emscripten.h>

#include <cstdint>

#include "music/output.h"
#include "platform/display.h"
#include "platform/web/web.h"
#include "scene/link.h"
#include "scene/loader.h"
#include "shell/demo.h"

namespace vandrix {

namespace {

enum class Phase { waiting, running, ended };

struct WebDemo {
    Phase phase = Phase::waiting;
    bool displayOpened = false;
    Scene scene{};
    float start = 0.0f;
    double framesDrawn = 0.0;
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

// The frame's letterbox: black bars over and under the picture area, which is cleared to the
// scene's background colour.
void drawLetterbox(const Scene& scene) {
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, displayWidth, displayHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, pictureAreaY, displayWidth, pictureAreaHeight);
    glClearColor(scene.background[0], scene.background[1], scene.background[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

void finish() {
    emscripten_cancel_main_loop();
    musicStop();
    freeScene(&demo.scene);
    displayReleaseContext();
    displayClose();
    displayRestoreMode();
    demo.phase = Phase::ended;
    webTellPage("ended");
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
    const auto ms = static_cast<std::uint32_t>(musicClock());
    const auto t = static_cast<float>(ms * millisecond - demo.start);
    drawLetterbox(demo.scene);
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

// The page's start button: the demo's start-up from the scene on, then the frames. Runs inside the
// click, so the browser lets the audio context start. False when the page has no WebGL 2 or the
// demo has already run.
extern "C" EMSCRIPTEN_KEEPALIVE int webStart() {
    if (demo.phase != Phase::waiting || !demo.displayOpened) return 0;
    demo.scene = loadScene("test.dmp");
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

// What the page and its tests read: the music clock in milliseconds, and the frames drawn so far.
extern "C" EMSCRIPTEN_KEEPALIVE int webClockMs() { return musicClock(); }
extern "C" EMSCRIPTEN_KEEPALIVE double webFramesDrawn() { return demo.framesDrawn; }

// The demo's last frame, 512x384 RGBA with the bottom row first; null when there is none.
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint8_t* webReadFrame() {
    static std::uint8_t pixels[displayWidth * displayHeight * 4];
    return webDisplayReadFrame(pixels) ? pixels : nullptr;
}

int main() {
    displayChangeMode(displayWidth, displayHeight, displayColorBits);
    demo.displayOpened = displayOpen("Vandrix");
    if (!demo.displayOpened) {
        webTellPage("no-webgl2");
        return 0;
    }
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    displaySwapBuffers();
    webTellPage("ready");
    return 0;
}
