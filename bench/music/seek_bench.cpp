// Seeking the demo's own song: the replay through ticks with the voices moved on unmixed, then the
// refill of the two-second ring, for points across the 224 seconds. The first seek after the song
// starts replays from the start; later ones replay from the last milestone an earlier replay kept
// before their point. The demo's keys seek to a clock reading, which also finds the block where the
// song reaches it.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "music/output.h"

namespace vandrix {
namespace {

bool seekTo(bool clock, std::int64_t second) {
    return clock ? seekOutputToClock(static_cast<std::int32_t>(second * 1000))
                 : seekOutputToFrame(static_cast<std::uint64_t>(second) * 44100);
}

// The first seek after the song starts: playback is started again, untimed, before each seek.
void firstSeek(benchmark::State& state, bool clock) {
    for (auto _ : state) {
        state.PauseTiming();
        musicStop();
        const bool started = musicStart();
        state.ResumeTiming();
        if (!started || !seekTo(clock, state.range(0))) state.SkipWithError("the song did not start or seek");
        benchmark::DoNotOptimize(musicClock());
    }
    state.counters["second"] = static_cast<double>(state.range(0));
    musicStop();
}

// Seeks after one to the song's end: each replays from the milestone before its point.
void laterSeek(benchmark::State& state, bool clock) {
    if (!musicStart() || !seekTo(clock, 223)) {
        state.SkipWithError("the embedded song did not start");
        return;
    }
    for (auto _ : state) {
        if (!seekTo(clock, state.range(0))) state.SkipWithError("seek refused");
        benchmark::DoNotOptimize(musicClock());
    }
    state.counters["second"] = static_cast<double>(state.range(0));
    musicStop();
}

void BM_FirstSeekToFrame(benchmark::State& state) { firstSeek(state, false); }
void BM_FirstSeekToClock(benchmark::State& state) { firstSeek(state, true); }
void BM_LaterSeekToFrame(benchmark::State& state) { laterSeek(state, false); }
void BM_LaterSeekToClock(benchmark::State& state) { laterSeek(state, true); }

void points(benchmark::internal::Benchmark* bench) {
    for (const int second : {0, 30, 60, 120, 180, 223}) bench->Arg(second);
    bench->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_FirstSeekToFrame)->Apply(points);
BENCHMARK(BM_FirstSeekToClock)->Apply(points);
BENCHMARK(BM_LaterSeekToFrame)->Apply(points);
BENCHMARK(BM_LaterSeekToClock)->Apply(points);

}  // namespace
}  // namespace vandrix
