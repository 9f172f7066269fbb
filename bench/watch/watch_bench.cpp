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
// 0 scene, 1 song, 2 captions, 3 pictures, 4..6 masks 1..3
BENCHMARK(BM_Rebuild)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

void BM_ReadRebuiltScene(benchmark::State& state) {
    const vandrix::ContentBuild build = vandrix::buildContent(ContentPiece::scene, sourceOf(ContentPiece::scene), "source");
    for (auto _ : state) {
        vandrix::Scene scene{};
        if (!vandrix::readSceneImage(build.bytes.data(), build.bytes.size(), &scene, nullptr)) state.SkipWithError("refused");
        vandrix::freeScene(&scene);
    }
}
BENCHMARK(BM_ReadRebuiltScene)->Unit(benchmark::kMillisecond);

// The note of a mistake in a captions source whose first line is a word of N bytes: the rebuild
// with its message, and the note made of that message (what --watch does when the save is
// looked at), against the size of the line.
void BM_NoteOfAHugeLine(benchmark::State& state) {
    std::string text = sourceOf(ContentPiece::captions);
    text.insert(text.find("\n01 ") + 4, std::string(static_cast<std::size_t>(state.range(0)), 'x'));
    for (auto _ : state) {
        const vandrix::ContentBuild build = vandrix::buildContent(ContentPiece::captions, text, "captions.txt");
        const std::string note = vandrix::noteText(build.error);
        benchmark::DoNotOptimize(note.data());
    }
}
BENCHMARK(BM_NoteOfAHugeLine)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
