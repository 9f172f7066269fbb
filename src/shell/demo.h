// The demo driver: start-up, the timeline loop on the music clock, and shutdown, around the frame
// of shell/frame.h.
#pragma once

#include "shell/frame.h"

namespace vandrix {

// How the live demo runs: full screen or in a resizable window, and with which renderer.
struct DemoOptions {
    bool windowed = false;
    RendererKind renderer = RendererKind::fixed;
};

// Reads the music clock as the origin of demo time.
void startDemoClock(DemoState* state);

// Seconds of demo time now: the music clock (milliseconds, unsigned) times 0.001 minus start.
float demoTime(const DemoState* state);

// One turn of the timeline when no message waits: reads the clock, draws, swaps. Returns
// false once the frame just shown was at 224 seconds or later.
bool demoStep(DemoState* state);

// The whole demo as the options ask (by default full screen on the fixed renderer): start-up, the
// message-first loop, shutdown. False when no window with an OpenGL context could be had, in which
// case nothing was shown. Where the music plays on the output's manual device (the offline build),
// every frame moves it on by a sixtieth of a second.
bool runDemo(const DemoOptions& options = DemoOptions{});

}  // namespace vandrix
