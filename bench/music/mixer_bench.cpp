// mixVoices for 4 and 32 sounding voices, and whole songs rendered through ticks and mixing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench_songs.h"
#include "music/engine.h"
#include "music/mixer.h"
#include "music/output.h"

namespace vandrix {
namespace {

// Mixes 884 stereo frames per iteration from `count` voices that all read one looped sample.
void BM_MixVoices(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    resetVoices();
    // Elements past the first 4000 stay zero, beyond the sample's length.
    std::vector<std::int16_t> data(4008);
    for (std::size_t i = 0; i < 4000; ++i) data[i] = static_cast<std::int16_t>((i * 37) % 20000 - 10000);
    Sample sample{};
    sample.data = data.data();
    sample.length = 4000;
    sample.loopType = kLoopNone;
    sample.loopLength = 4000;
    setSampleLoop(&sample, kLoopForward, 100, 3900);
    for (int v = 0; v < count; ++v) {
        Voice& voice = voices[v];
        voice.sample = &sample;
        voice.direction = kForward;
        // Steps vary by voice, so the voices read the sample at different rates and positions.
        voice.stepInteger = v % 3;
        voice.stepFraction = 0x12345678u * static_cast<std::uint32_t>(v + 1);
        voice.targetLeft = voice.rampTargetLeft = 30 + v;
        voice.targetRight = voice.rampTargetRight = 90 - v;
        voice.currentLeft = voice.targetLeft * 256;
        voice.currentRight = voice.targetRight * 256;
    }
    // Interleaved left and right, two floats per frame.
    std::vector<float> buffer(2 * 884);
    for (auto _ : state) {
        mixVoices(buffer.data(), 884);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * 884);
    state.SetLabel("items = output frames");
    // The shared voices point at this function's local sample, so they are reset before it goes
    // away.
    resetVoices();
}
BENCHMARK(BM_MixVoices)->Arg(4)->Arg(32);

// One minute of a busy song through tickSong, mixVoices and toPcm16, block by block as fillBlock does.
void BM_RenderSong(benchmark::State& state) {
    const auto channels = static_cast<std::int16_t>(state.range(0));
    Song* song = bench::busySong(channels, 60);
    std::vector<float> mix(2 * 884);
    std::vector<std::int16_t> pcm(2 * 884);
    std::int64_t frames = 0;
    for (auto _ : state) {
        resetVoices();
        resetSongPlayback(song);
        // 60 * 44100 / 884 = 2993 whole blocks, about 59.996 s of output.
        for (int block = 0; block < 60 * 44100 / 884; ++block) {
            std::fill(mix.begin(), mix.end(), 0.0f);
            // `left` is how many frames remain before the next tick, carried from block to block
            // through samplesToTick.
            std::int32_t left = song->samplesToTick;
            std::int32_t done = 0;
            // With 300 frames left before the tick, the block mixes 300 frames, ticks, then mixes
            // the other 584 from the new tick's count.
            while (done < 884) {
                if (left <= 0) {
                    tickSong(song);
                    left = song->samplesPerTick;
                }
                // A chunk never runs past the next tick, so each tick's changes apply from its
                // exact frame.
                const std::int32_t chunk = std::min(left, 884 - done);
                mixVoices(mix.data() + 2 * done, chunk);
                done += chunk;
                left -= chunk;
            }
            song->samplesToTick = left;
            toPcm16(pcm.data(), mix.data(), 884);
            benchmark::DoNotOptimize(pcm.data());
            frames += 884;
        }
    }
    state.SetItemsProcessed(frames);
    // Seconds of song rendered per second of time: above 1 is faster than real time.
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(frames) / 44100.0, benchmark::Counter::kIsRate);
    releaseSong(song);
    resetVoices();
}
BENCHMARK(BM_RenderSong)->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vandrix
