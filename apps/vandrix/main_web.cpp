// The demo on a web page. The page loads this program, which takes the canvas's WebGL 2 context and
// builds the shader renderer for the scene at once; the demo itself starts when the page's start
// button is pressed (browsers let a page play sound only after a user gesture). From then on the
// browser calls one frame per display refresh: the frame reads the music clock and draws, as the
// native loop does when no message waits. The playback keys and the page's scrub bar pause, resume
// and seek the music, and the frames follow its clock. Escape, or the end of the timeline, stops the
// music and tells the page, which shows its end card; the scene and the renderer stay, so the
// page's Replay starts the demo again.
#include <GLES3/gl3.h>
#include <emscripten.h>

#include <cstdint>
#include <string>

#include "music/output.h"
#include "platform/display.h"
#include "platform/web/web.h"
#include "shell/captions.h"
#include "shell/demo.h"
#include "shell/frame.h"

namespace vandrix {

namespace {

enum class Phase { waiting, running, ended };

struct WebDemo {
    Phase phase = Phase::waiting;
    bool ready = false;  // the context, the scene and the renderer are there
    // The scene, the frame on the canvas and the demo's time on the music clock.
    DemoState state;
    double framesDrawn = 0.0;
    // The frame at the demo's own 512x384, drawn on request into a framebuffer of its own.
    Frame fixedSize;
    std::uint8_t fixedSizePixels[displayWidth * displayHeight * 4];
};

WebDemo demo;

EM_JS(void, webTellPage, (const char* event), {
    var handler = Module['vandrixEvent'];
    if (handler) handler(UTF8ToString(event));
});

// Tells the page about a seek: the demo time before and after it, and the milliseconds it took.
EM_JS(void, webTellSeek, (float from, float to, double ms), {
    var handler = Module['vandrixSeeked'];
    if (handler) handler(from, to, ms);
});

// Draws the frame for demo time t on the canvas, laid out at the canvas's size.
void drawOnCanvas(float t) {
    displayDrawableSize(&demo.state.request.width, &demo.state.request.height);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    drawFrame(&demo.state, t);
}

void clearCanvas() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

// The end: the frames and the sound stop, the canvas goes black behind the page's end card.
void finish() {
    emscripten_cancel_main_loop();
    musicStop();
    clearCanvas();
    demo.phase = Phase::ended;
    webTellPage("ended");
}

float demoTimeNow() { return demoTime(&demo.state); }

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
    if (demo.phase == Phase::running) webWaveHidden(hidden);
}

// Seeks, pauses or resumes as the key asks, and tells the page what a seek did. The frame of the
// new time is drawn at the next display refresh, also while paused.
bool onKey(DisplayKey key) {
    if (demo.phase != Phase::running) return false;
    const float from = demoTimeNow();
    const double began = emscripten_get_now();
    applyDemoKey(&demo.state, key);
    if (key != DisplayKey::pause) webTellSeek(from, demoTimeNow(), emscripten_get_now() - began);
    return true;
}

}  // namespace

}  // namespace vandrix

using namespace vandrix;

namespace {

// The music, then the frames, from demo time `from`.
int begin(float from) {
    musicStart();
    // Without WebAudio the silent device stands in: the page tells the viewer.
    if (!webWaveIsReal()) webTellPage("silent");
    startDemoClock(&demo.state);
    if (from > 0.0f) seekDemo(&demo.state, from);
    demo.phase = Phase::running;
    webDisplayOnVisibility(onVisibility);
    webDisplayOnKey(onKey);
    webTellPage("started");
    emscripten_set_main_loop(frame, 0, 0);
    return 1;
}

}  // namespace

// The page's start button: the demo from demo time `from` (the page's link to a moment, else 0).
// Runs inside the click, so the browser lets the audio context start. False when the page has no
// WebGL 2 or the demo has already started.
extern "C" EMSCRIPTEN_KEEPALIVE int webStart(float from) {
    if (demo.phase != Phase::waiting || !demo.ready) return 0;
    return begin(from);
}

// The end card's Replay button: the demo again from its start. False unless it has ended.
extern "C" EMSCRIPTEN_KEEPALIVE int webReplay() {
    if (demo.phase != Phase::ended || !demo.ready) return 0;
    return begin(0.0f);
}

// A tap or click on the picture, or the page's play button: pauses or resumes as Space does.
// False unless the demo runs.
extern "C" EMSCRIPTEN_KEEPALIVE int webTogglePause() { return onKey(DisplayKey::pause) ? 1 : 0; }

// The caption lines shown at demo time t, in Windows-1250, one a line (empty when none shows):
// what the page gives assistive technology.
extern "C" EMSCRIPTEN_KEEPALIVE const char* webCaptionsAt(float t) {
    static std::string lines;
    lines.clear();
    const Caption* table = captionTable();
    for (int i = 0; i < captionCount; ++i) {
        if (t < table[i].start || t >= table[i].end) continue;
        if (!lines.empty()) lines += '\n';
        lines += table[i].text;
    }
    return lines.c_str();
}

// Refills the ring right after the page's audio node has pulled frames from it.
extern "C" EMSCRIPTEN_KEEPALIVE void webAudioPulled() { feederPass(); }

// What the page and its tests read: the music clock in milliseconds, demo time in seconds, and
// the frames drawn so far.
extern "C" EMSCRIPTEN_KEEPALIVE int webClockMs() { return musicClock(); }
extern "C" EMSCRIPTEN_KEEPALIVE float webDemoTime() { return demo.phase == Phase::running ? demoTimeNow() : 0.0f; }
extern "C" EMSCRIPTEN_KEEPALIVE double webFramesDrawn() { return demo.framesDrawn; }

// The page's scrub bar: seeks to demo time t (0 or below: the start; 224 s or later ends the demo
// at the next frame), paused or not. False unless the demo runs.
extern "C" EMSCRIPTEN_KEEPALIVE int webSeek(float t) {
    if (demo.phase != Phase::running) return 0;
    const float from = demoTimeNow();
    const double began = emscripten_get_now();
    if (!seekDemo(&demo.state, t)) return 0;
    webTellSeek(from, demoTimeNow(), emscripten_get_now() - began);
    return 1;
}

// Whether the listener has paused the demo (a hidden page alone does not count).
extern "C" EMSCRIPTEN_KEEPALIVE int webPaused() { return demo.phase == Phase::running && outputPaused() ? 1 : 0; }

// The frame for demo time t at the demo's own 512x384, RGBA with the bottom row first, drawn with
// the page's renderer into a framebuffer of its own (the canvas is left as it is). Null before the
// page is ready.
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint8_t* webFrameAt(float t) {
    if (!demo.ready) return nullptr;
    if (demo.fixedSize.renderer == nullptr &&
        !openFrame(&demo.fixedSize, demo.state.frame.renderer, &demo.state.scene,
                   FrameRequest{displayWidth, displayHeight, true, 0}, false)) {
        return nullptr;
    }
    drawFrameWith(demo.fixedSize, &demo.state.scene, t);
    demo.fixedSize.renderer->readPixels(demo.fixedSize.drawing, demo.fixedSizePixels);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return demo.fixedSizePixels;
}

int main() {
    displayChangeMode(displayWidth, displayHeight, displayColorBits);
    if (!displayOpen("Vandrix")) {
        webTellPage("no-webgl2");
        return 0;
    }
    // The page draws at the canvas's own size, which the shader renderer alone can.
    demo.state.renderer = findFrameRenderer("shader");
    demo.state.fallBack = false;
    displayDrawableSize(&demo.state.request.width, &demo.state.request.height);
    if (demo.state.renderer == nullptr || !createDemoContent(&demo.state)) {
        displayReleaseContext();
        displayClose();
        webTellPage("no-webgl2");
        return 0;
    }
    demo.ready = true;
    // Black until the start.
    clearCanvas();
    webTellPage("ready");
    return 0;
}
