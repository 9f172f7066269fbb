// Seeking the demo's own song: the replay from its start through ticks with the voices moved on
// unmixed, then the refill of the two-second ring, for points across the 224 seconds. The demo's
// keys seek to a clock reading, which also has to find the block where the song reaches it.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "music/output.h"

namespace vandrix {
namespace {

void BM_SeekEmbeddedSong(benchmark::State& state) {
    if (!musicStart()) {
        state.SkipWithError("the embedded song did not start");
        return;
    }
    const auto frame = static_cast<std::uint64_t>(state.range(0)) * 44100;
    for (auto _ : state) {
        if (!seekOutputToFrame(frame)) state.SkipWithError("seek refused");
        benchmark::DoNotOptimize(musicClock());
    }
    state.counters["second"] = static_cast<double>(state.range(0));
    musicStop();
}
BENCHMARK(BM_SeekEmbeddedSong)->Arg(0)->Arg(30)->Arg(60)->Arg(120)->Arg(180)->Arg(223)->Unit(benchmark::kMillisecond);

void BM_SeekEmbeddedSongToClock(benchmark::State& state) {
    if (!musicStart()) {
        state.SkipWithError("the embedded song did not start");
        return;
    }
    const auto ms = static_cast<std::int32_t>(state.range(0) * 1000);
    for (auto _ : state) {
        if (!seekOutputToClock(ms)) state.SkipWithError("seek refused");
        benchmark::DoNotOptimize(musicClock());
    }
    state.counters["second"] = static_cast<double>(state.range(0));
    musicStop();
}
BENCHMARK(BM_SeekEmbeddedSongToClock)
    ->Arg(0)
    ->Arg(30)
    ->Arg(60)
    ->Arg(120)
    ->Arg(180)
    ->Arg(223)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vandrix
