// Where the score's sections fall in demo time: a walk over the order list that follows rows,
// speed, tempo, pattern breaks, jumps, pattern loops and pattern delays, and accumulates the song
// time exactly as the audio output does (884-frame blocks at 44100 Hz, chunks cut at ticks, each
// chunk's milliseconds truncated). The demo's clock is the stamp of the block being heard, counted
// from the stamp of the first block.
#pragma once

#include <vector>

#include "score.h"

namespace vandrix::songtool {

struct OrderTiming {
    int orderPosition = 0;
    int pattern = 0;
    double demoSeconds = 0;  // first time the position is heard
};

struct Timeline {
    std::vector<OrderTiming> starts;  // in playing order, the first pass over the order list
    double endSeconds = 0;            // when the walk first returns to the restart position
    double rowSeconds = 0;            // length of one row at the starting speed and tempo
};

Timeline walkTimeline(const Score& score);

}  // namespace vandrix::songtool
