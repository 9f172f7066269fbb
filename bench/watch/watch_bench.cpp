// Live editing's rebuild of each content piece from its source text, as `vandrix --watch` does it
// after a save, and the read of the rebuilt scene image that the swap starts with. What the whole
// edit takes to reach the screen the program prints itself ("vandrix: reloaded ... in N ms").
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "content_watch.h"
#include "scene/link.h"
#include "scene/loader.h"

namespace {

using vandrix::ContentPiece;

std::string sourceOf(ContentPiece piece) {
    std::ifstream in(vandrix::contentSourcePath(vandrix::builtContentFolder(), piece), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_Rebuild(benchmark::State& state) {
    const auto piece = static_cast<ContentPiece>(state.range(0));
    const std::string text = sourceOf(piece);
    for (auto _ : state) {
        vandrix::ContentBuild build = vandrix::buildContent(piece, text, "source");
        if (!build.error.empty()) state.SkipWithError(build.error.c_str());
        benchmark::DoNotOptimize(build.bytes.data());
    }
}
// 0 scene, 1 song, 2 captions, 3..5 masks 1..3
BENCHMARK(BM_Rebuild)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_ReadRebuiltScene(benchmark::State& state) {
    const vandrix::ContentBuild build = vandrix::buildContent(ContentPiece::scene, sourceOf(ContentPiece::scene), "source");
    for (auto _ : state) {
        vandrix::Scene scene{};
        if (!vandrix::readSceneImage(build.bytes.data(), build.bytes.size(), &scene, nullptr)) state.SkipWithError("refused");
        vandrix::freeScene(&scene);
    }
}
BENCHMARK(BM_ReadRebuiltScene)->Unit(benchmark::kMillisecond);

}  // namespace
