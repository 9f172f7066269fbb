// The demo driver: start-up, the message-first timeline loop and shutdown.
#include "shell/demo.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "music/output.h"
#include "platform/display.h"
#include "platform/thread.h"
#include "platform/wave_device.h"
#include "shell/adaptive_resolution.h"
#include "shell/frame_stats.h"

namespace vandrix {

namespace {

// Where no sound card keeps time (the offline build), the music plays on the output's manual
// device and every frame moves it on by a sixtieth of a second of sound: the demo then runs its
// whole timeline as fast as it can draw, deterministically. A platform device plays on its own.
constexpr std::uint32_t manualFramesPerVideoFrame = 44100 / 60;

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

bool demoStep(DemoState* state) {
    // A window may have changed size: a renderer that draws at any size follows it.
    displayDrawableSize(&state->request.width, &state->request.height);
    const float t = demoTime(state);
    drawFrame(state, t);
    if (state->note != nullptr) drawFrameNote(state, state->note);
    if (state->frame.renderer != nullptr) state->frame.renderer->present(state->frame.drawing);
    displaySwapBuffers();
    return t < demoEndTime;
}

bool runDemo(const DemoOptions& options) {
    static DemoState state;
    // A renderer that draws at any size draws at the window's own; the fixed one draws 512x384
    // and the display scales that up where the screen is larger.
    const FrameRenderer* renderer = options.renderer != nullptr ? options.renderer : defaultFrameRenderer();
    state.renderer = renderer;
    state.request = FrameRequest{0, 0};
    displaySetOptions(DisplayOptions{options.windowed, renderer->drawsAtAnySize});
    if (!openDemo(&state)) return false;
    // A fallback to the fixed renderer has the display scale its frames again.
    if (state.frame.renderer != renderer) {
        displaySetOptions(DisplayOptions{options.windowed, state.frame.renderer->drawsAtAnySize});
    }
    raiseProcessPriority();
    musicStart();
    // The silent device keeps the music clock on time, so the demo plays on; the user is told why
    // there is nothing to hear.
    if (waveDeviceIsSilent()) std::fputs("vandrix: no audio device could be opened; the demo plays silent\n", stderr);
    startDemoClock(&state);
    if (options.from > 0.0f) seekDemo(&state, options.from);

    FrameStats stats;
    double shown = steadySeconds();
    frameStatsStart(&stats, shown);
    AdaptiveResolution adaptive;
    const bool adapting = options.adaptiveResolution && state.frame.renderer->drawsAtAnySize;
    for (;;) {
        const DisplayPoll poll = displayPoll();
        if (poll == DisplayPoll::quit) break;
        if (poll == DisplayPoll::handled) {
            applyDemoKey(&state, displayTakeKey());
            continue;
        }
        if (options.beforeFrame != nullptr) options.beforeFrame(&state, options.user);
        advanceOutput(manualFramesPerVideoFrame);
        if (adapting) state.request.scale = adaptiveScale(&adaptive);
        const bool more = demoStep(&state);
        const double now = steadySeconds();
        if (adapting) adaptiveResolutionFrame(&adaptive, now - shown);
        shown = now;
        if (options.stats) {
            const std::string line = frameStatsShown(&stats, now);
            if (!line.empty() && adapting) {
                std::fprintf(stderr, "%s, drawn at %.0f %% of the size\n", line.c_str(),
                             adaptiveScale(&adaptive) * 100.0);
            } else if (!line.empty()) {
                std::fprintf(stderr, "%s\n", line.c_str());
            }
        }
        if (!more) break;
    }
    if (options.stats) std::fprintf(stderr, "%s\n", frameStatsTotal(&stats).c_str());

    musicStop();
    closeDemo(&state);
    return true;
}

}  // namespace vandrix
