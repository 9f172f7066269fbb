// The cost of one demo frame at three demo times, rendered offline (OSMesa, software).
//   30 s: the scene alone; 150 s: the scene with four caption lines; 220 s: the held scene
//   with picture 3 and the fade.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/display.h"
#include "platform/gl.h"
#include "shell/frame.h"

namespace {

vandrix::DemoState& demoState() {
    static vandrix::DemoState* state = [] {
        auto* s = new vandrix::DemoState();
        if (!vandrix::openDemo(s)) return static_cast<vandrix::DemoState*>(nullptr);
        return s;
    }();
    if (state == nullptr) std::abort();
    return *state;
}

void frameAt(benchmark::State& bench, float t) {
    vandrix::DemoState& state = demoState();
    for (auto _ : bench) {
        vandrix::drawFrame(&state, t);
        glFinish();
    }
    bench.counters["fps"] = benchmark::Counter(static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
}

void BM_FrameScene(benchmark::State& bench) { frameAt(bench, 30.0f); }
void BM_FrameSceneAndCaptions(benchmark::State& bench) { frameAt(bench, 152.5f); }
void BM_FrameHeldScenePictureAndFade(benchmark::State& bench) { frameAt(bench, 220.0f); }

BENCHMARK(BM_FrameScene)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameSceneAndCaptions)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameHeldScenePictureAndFade)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
