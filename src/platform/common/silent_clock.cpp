// The silent stand-in device's clock.
#include "platform/common/silent_clock.h"

namespace vandrix {

namespace {

using Steady = std::chrono::steady_clock;

// Spins on the clock's flag for as long as the Hold lives: acquire when taking it and release when
// clearing it, so the fields written under one hold are seen by the next. It cannot be copied, so
// the flag is cleared exactly once.
struct Hold {
    explicit Hold(SilentClock* clock) : clock(clock) {
        while (clock->lock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~Hold() { clock->lock.clear(std::memory_order_release); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    SilentClock* clock;
};

}  // namespace

void silentClockStart(SilentClock* clock, std::int32_t rate) {
    const Hold hold(clock);
    clock->rate = rate;
    clock->start = Steady::now();
    clock->paused = false;
    clock->running = true;
}

void silentClockStop(SilentClock* clock) {
    const Hold hold(clock);
    clock->running = false;
    clock->paused = false;
}

void silentClockPause(SilentClock* clock, bool paused) {
    const Hold hold(clock);
    if (!clock->running || paused == clock->paused) return;
    const auto now = Steady::now();
    if (paused) {
        clock->pausedAt = now;
    } else {
        // Moves the start on by the pause's length, so the position goes on from where it was
        // held: paused 3 s after the start and resumed at 5 s, the start moves 2 s later and the
        // position reads 3 s again.
        clock->start += now - clock->pausedAt;
    }
    clock->paused = paused;
}

std::uint32_t silentClockPosition(SilentClock* clock) {
    const Hold hold(clock);
    if (!clock->running) return 0;
    const auto now = clock->paused ? clock->pausedAt : Steady::now();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - clock->start).count();
    // One second at 44100 gives 44100 frames, and 176400 bytes below.
    const auto frames = static_cast<std::uint64_t>(ns) * static_cast<std::uint64_t>(clock->rate) / 1000000000u;
    return static_cast<std::uint32_t>(frames * 4);
}

}  // namespace vandrix
