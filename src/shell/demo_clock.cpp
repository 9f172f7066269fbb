// The demo's time on the music clock: where demo time starts, reading it, seeking to a demo time
// and the playback keys. Apart from the driver's loop, so that a host with a loop of its own (the
// web page) and the tools use them without the driver and its display.
#include <cstdint>

#include "music/output.h"
#include "shell/demo.h"

namespace vandrix {

namespace {

constexpr double millisecond = static_cast<double>(0.001f);

float secondsOf(std::uint32_t ms) { return static_cast<float>(ms * millisecond); }

float clockSeconds() { return secondsOf(static_cast<std::uint32_t>(musicClock())); }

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

bool swapDemoSong(DemoState* state, const std::uint8_t* module, std::int32_t size) {
    if (!musicSwapWith(module, size)) return false;
    // Demo time counts from the new song's first block, as it would in a run begun on it.
    state->start = secondsOf(static_cast<std::uint32_t>(firstClock()));
    return true;
}

void applyDemoKey(DemoState* state, DisplayKey key) {
    switch (key) {
        case DisplayKey::pause: pauseOutput(!outputPaused()); break;
        case DisplayKey::back: seekDemo(state, demoTime(state) - demoJumpSeconds); break;
        case DisplayKey::forward: {
            const float now = demoTime(state);
            const float to = now + demoJumpSeconds < demoLastJumpTime ? now + demoJumpSeconds : demoLastJumpTime;
            if (to > now) seekDemo(state, to);
            break;
        }
        case DisplayKey::restart: seekDemo(state, 0.0f); break;
        case DisplayKey::none: break;
    }
}

}  // namespace vandrix
