// The demo driver: start-up, the message-first timeline loop and shutdown.
#include "shell/demo.h"

#include <cstdint>

#include "music/output.h"
#include "platform/display.h"
#include "platform/thread.h"
#include "platform/wave_device.h"

namespace vandrix {

namespace {

constexpr double millisecond = static_cast<double>(0.001f);

// With no sound card to keep time (the offline build), every frame moves the virtual wave
// device on by a fixed number of sample frames and refills what it played: the demo then runs
// its whole timeline as fast as it can draw, deterministically.
constexpr std::uint32_t virtualFramesPerVideoFrame = 44100 / 60;

void advanceVirtualAudio(std::uint32_t frames) {
    if (!waveDeviceIsVirtual()) return;
    virtualWaveAdvance(frames);
    feederPass();
}

float clockSeconds() {
    const auto ms = static_cast<std::uint32_t>(musicClock());
    return static_cast<float>(ms * millisecond);
}

}  // namespace

void startDemoClock(DemoState* state) { state->start = clockSeconds(); }

float demoTime(const DemoState* state) {
    const auto ms = static_cast<std::uint32_t>(musicClock());
    return static_cast<float>(ms * millisecond - state->start);
}

bool demoStep(DemoState* state) {
    if (state->renderer == RendererKind::shader) displayDrawableSize(&state->frameWidth, &state->frameHeight);
    const float t = demoTime(state);
    drawFrame(state, t);
    displaySwapBuffers();
    return t < demoEndTime;
}

bool runDemo() { return runDemo(virtualFramesPerVideoFrame); }

bool runDemo(const DemoOptions& options) { return runDemo(options, virtualFramesPerVideoFrame); }

bool runDemo(std::uint32_t virtualFramesPerFrame) { return runDemo(DemoOptions{}, virtualFramesPerFrame); }

bool runDemo(const DemoOptions& options, std::uint32_t virtualFramesPerFrame) {
    static DemoState state;
    state.renderer = options.renderer;
    // The shader renderer draws at the window's own size; the fixed one draws 512x384 and the
    // display scales that up where the screen is larger.
    displaySetOptions(DisplayOptions{options.windowed, options.renderer == RendererKind::shader});

    displayChangeMode(displayWidth, displayHeight, displayColorBits);
    const bool opened = displayOpen("Vandrix");
    if (opened) {
        raiseProcessPriority();
        setInitialGlState();
        displayDrawableSize(&state.frameWidth, &state.frameHeight);
        createDemoContent(&state);
        // A fallback to the fixed renderer has the display scale its frames again.
        if (state.renderer != options.renderer) displaySetOptions(DisplayOptions{options.windowed, false});
        musicStart();
        startDemoClock(&state);

        for (;;) {
            const DisplayPoll poll = displayPoll();
            if (poll == DisplayPoll::quit) break;
            if (poll == DisplayPoll::handled) continue;
            advanceVirtualAudio(virtualFramesPerFrame);
            if (!demoStep(&state)) break;
        }

        musicStop();
        freeDemoContent(&state);
        displayReleaseContext();
    }
    displayClose();
    displayRestoreMode();
    return opened;
}

}  // namespace vandrix
