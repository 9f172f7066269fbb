// The demo driver: start-up, the message-first timeline loop and shutdown.
#include "shell/demo.h"

#include <cstdint>

#include "music/output.h"
#include "platform/display.h"
#include "platform/thread.h"

namespace vandrix {

namespace {

constexpr double millisecond = static_cast<double>(0.001f);

// Where no sound card keeps time (the offline build), the music plays on the output's manual
// device and every frame moves it on by a sixtieth of a second of sound: the demo then runs its
// whole timeline as fast as it can draw, deterministically. A platform device plays on its own.
constexpr std::uint32_t manualFramesPerVideoFrame = 44100 / 60;

float clockSeconds() {
    const auto ms = static_cast<std::uint32_t>(musicClock());
    return static_cast<float>(ms * millisecond);
}

// The demo time at clock reading ms.
float demoTimeAt(const DemoState* state, std::uint32_t ms) { return static_cast<float>(ms * millisecond - state->start); }

}  // namespace

void startDemoClock(DemoState* state) { state->start = clockSeconds(); }

float demoTime(const DemoState* state) { return demoTimeAt(state, static_cast<std::uint32_t>(musicClock())); }

std::uint32_t clockForDemoTime(const DemoState* state, float t) {
    if (!(t > 0.0f)) t = 0.0f;
    // An estimate a little low, then up to the first reading that shows t or later.
    const double estimate = (static_cast<double>(t) + state->start) * 1000.0 - 2.0;
    std::uint32_t ms = estimate > 0.0 ? static_cast<std::uint32_t>(estimate) : 0;
    while (ms > 0 && demoTimeAt(state, ms - 1) >= t) --ms;
    while (demoTimeAt(state, ms) < t && ms < 0x7fffffffu) ++ms;
    return ms;
}

bool seekDemo(DemoState* state, float t) {
    // The start itself: the first block shows a time a rounding below 0.
    if (!(t > 0.0f)) return seekOutputToFrame(0);
    return seekOutputToClock(static_cast<std::int32_t>(clockForDemoTime(state, t)));
}

void applyDemoKey(DemoState* state, DisplayKey key) {
    switch (key) {
        case DisplayKey::pause: pauseOutput(!outputPaused()); break;
        case DisplayKey::back: seekDemo(state, demoTime(state) - demoJumpSeconds); break;
        case DisplayKey::forward: seekDemo(state, demoTime(state) + demoJumpSeconds); break;
        case DisplayKey::restart: seekDemo(state, 0.0f); break;
        case DisplayKey::none: break;
    }
}

bool demoStep(DemoState* state) {
    if (state->renderer == RendererKind::shader) displayDrawableSize(&state->frameWidth, &state->frameHeight);
    const float t = demoTime(state);
    drawFrame(state, t);
    if (state->note != nullptr) drawFrameNote(state, state->note);
    displaySwapBuffers();
    return t < demoEndTime;
}

bool runDemo(const DemoOptions& options) {
    static DemoState state;
    state.renderer = options.renderer;
    // The shader renderer draws at the window's own size; the fixed one draws 512x384 and the
    // display scales that up where the screen is larger.
    if (options.renderer == RendererKind::shader) {
        state.frameWidth = 0;
        state.frameHeight = 0;
    }
    displaySetOptions(DisplayOptions{options.windowed, options.renderer == RendererKind::shader});
    if (!openDemo(&state)) return false;
    // A fallback to the fixed renderer has the display scale its frames again.
    if (state.renderer != options.renderer) displaySetOptions(DisplayOptions{options.windowed, false});
    raiseProcessPriority();
    musicStart();
    startDemoClock(&state);
    if (options.from > 0.0f) seekDemo(&state, options.from);

    for (;;) {
        const DisplayPoll poll = displayPoll();
        if (poll == DisplayPoll::quit) break;
        if (poll == DisplayPoll::handled) {
            applyDemoKey(&state, displayTakeKey());
            continue;
        }
        if (options.beforeFrame != nullptr) options.beforeFrame(&state, options.user);
        advanceOutput(manualFramesPerVideoFrame);
        if (!demoStep(&state)) break;
    }

    musicStop();
    closeDemo(&state);
    return true;
}

}  // namespace vandrix
