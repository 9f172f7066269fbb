// The silent wave device that stands in when no sound device opens: it plays nothing, and its
// position follows a steady clock at the nominal rate, so the music clock still runs on time.
// The backends that have one (sdl, win32) keep one of these; the feeder thread reads its position
// while the main thread starts, pauses and stops it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace vandrix {

struct SilentClock {
    // Held for every operation, so that the start, the pause and the pause time are one picture
    // and the position never runs past a pause point and steps back. A spin lock: every holder
    // takes it for a few instructions, and it needs no thread library.
    std::atomic_flag lock = ATOMIC_FLAG_INIT;
    std::int32_t rate = 44100;
    bool running = false;
    bool paused = false;
    std::chrono::steady_clock::time_point start{};     // the moment frame 0 played (moved on by pauses)
    std::chrono::steady_clock::time_point pausedAt{};  // while paused: when the pause began
};

// Starts playing at frame 0 at `rate` frames per second, unpaused.
void silentClockStart(SilentClock* clock, std::int32_t rate);
// Stops; the position returns to 0.
void silentClockStop(SilentClock* clock);
// Holds the position where it is, or lets it go on from there. Nothing while stopped.
void silentClockPause(SilentClock* clock, bool paused);
// Bytes played since the start (16-bit stereo frames, wrapping at 2^32); 0 while stopped.
std::uint32_t silentClockPosition(SilentClock* clock);

}  // namespace vandrix
