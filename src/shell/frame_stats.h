// The live demo's frame counter (vandrix --stats): frames per second and the mean and worst frame
// time, over each second and over the whole run. A frame's time is the wall time from the frame
// shown before it (or from the start) to its own swap: what the viewer waits for it.
#pragma once

#include <string>

namespace vandrix {

struct FrameStatsSpan {
    double start = 0.0;  // seconds
    int frames = 0;
    double worst = 0.0;  // seconds, the longest frame in the span
};

struct FrameStats {
    double last = 0.0;  // seconds: when the last frame was shown
    FrameStatsSpan second;  // the second being counted
    FrameStatsSpan run;     // everything since frameStatsStart
};

// Starts counting at `now` (seconds on any steady clock).
void frameStatsStart(FrameStats* stats, double now);

// One frame shown at `now`. Once a second has passed since the last report, returns that second's
// line ("vandrix: 59.8 fps, frame time mean 16.7 ms, worst 21.0 ms") and starts the next; empty
// otherwise.
std::string frameStatsShown(FrameStats* stats, double now);

// The line of the whole run up to the last frame shown ("vandrix: 1234 frames in 20.6 s: 59.9 fps,
// frame time mean 16.7 ms, worst 35.2 ms").
std::string frameStatsTotal(const FrameStats* stats);

}  // namespace vandrix
