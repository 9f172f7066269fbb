// vandrix-capture's speed.
//   BM_WholeDemoToPngAndWav  the program itself: the whole demo at 60 fps, 512x384, to PNG frames
//                            and a WAV (goal: faster than the demo plays). Run it alone:
//                            --benchmark_filter=WholeDemo. The files go to $VANDRIX_BENCH_OUTPUT
//                            (default /tmp) and are removed afterwards.
//   the others               the work one frame costs besides drawing it: taking the frame from
//                            OSMesa, PNG encoding (libpng's and the frames' own), scaling, hashing.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "apps/capture/capture_files.h"
#include "apps/capture/capture_image.h"
#include "platform/display.h"
#include "platform/gl.h"
#include "platform/offline/display_offline.h"
#include "png_writer.h"
#include "shell/frame.h"

namespace {

namespace fs = std::filesystem;

// A frame of the demo with scene and captions (152.5 s), as the capture takes it.
const vandrix::RgbImage& demoFrame() {
    static const vandrix::RgbImage frame = [] {
        vandrix::RgbImage image;
        static vandrix::DemoState state;
        if (!vandrix::openDemo(&state)) std::abort();
        vandrix::drawFrame(&state, 152.5f);
        vandrix::displaySwapBuffers();
        vandrix::takeOfflineFrame(vandrix::offlineFramePixels(), true, &image);
        return image;
    }();
    return frame;
}

void BM_TakeOfflineFrame(benchmark::State& bench) {
    demoFrame();
    vandrix::RgbImage image;
    for (auto _ : bench) {
        vandrix::takeOfflineFrame(vandrix::offlineFramePixels(), true, &image);
        benchmark::DoNotOptimize(image.pixels.data());
    }
}

void BM_EncodePng(benchmark::State& bench) {
    const vandrix::RgbImage& frame = demoFrame();
    std::vector<std::uint8_t> png;
    std::string error;
    for (auto _ : bench) {
        if (!vandrix::encodePng(frame, static_cast<int>(bench.range(0)), &png, &error)) bench.SkipWithError(error.c_str());
    }
    bench.counters["kB"] = static_cast<double>(png.size()) / 1024.0;
}

// The frames' encoder, kept from frame to frame, beside libpng's (BM_EncodePng) at the same level.
void BM_EncodePngFrame(benchmark::State& bench) {
    const vandrix::RgbImage& frame = demoFrame();
    vandrix::PngFrameEncoder encoder;
    std::vector<std::uint8_t> png;
    std::string error;
    for (auto _ : bench) {
        if (!vandrix::encodePngFrame(&encoder, frame.pixels.data(), frame.width, frame.height,
                                     static_cast<int>(bench.range(0)), &png, &error))
            bench.SkipWithError(error.c_str());
    }
    vandrix::freePngFrameEncoder(&encoder);
    bench.counters["kB"] = static_cast<double>(png.size()) / 1024.0;
}

void BM_Scale(benchmark::State& bench) {
    const vandrix::RgbImage& frame = demoFrame();
    const auto filter = bench.range(0) ? vandrix::ScaleFilter::smooth : vandrix::ScaleFilter::nearest;
    const vandrix::ScalePlan plan = vandrix::makeScalePlan(512, 384, 1280, 960, filter);
    vandrix::RgbImage out;
    for (auto _ : bench) {
        vandrix::scaleImage(plan, frame, &out);
        benchmark::DoNotOptimize(out.pixels.data());
    }
    bench.SetLabel(bench.range(0) ? "smooth 1280x960" : "nearest 1280x960");
}

void BM_Sha256Frame(benchmark::State& bench) {
    const vandrix::RgbImage& frame = demoFrame();
    for (auto _ : bench) {
        vandrix::Sha256 sha;
        vandrix::sha256Start(&sha);
        vandrix::sha256Add(&sha, frame.pixels.data(), frame.pixels.size());
        benchmark::DoNotOptimize(vandrix::sha256Hex(&sha));
    }
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * frame.pixels.size()));
}

std::string manifestValue(const std::string& manifest, const std::string& key) {
    const auto at = manifest.find("\n" + key + ": ");
    if (at == std::string::npos) return "0";
    const auto start = at + key.size() + 3;
    return manifest.substr(start, manifest.find_first_of(" \n", start) - start);
}

void BM_WholeDemoToPngAndWav(benchmark::State& bench) {
    const char* root = std::getenv("VANDRIX_BENCH_OUTPUT");
    const fs::path dir = fs::path(root ? root : "/tmp") / ("vandrix-capture-bench-" + std::to_string(getpid()));
    double frames = 0;
    double samples = 0;
    double seconds = 0;
    for (auto _ : bench) {
        fs::remove_all(dir);
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            execl(VANDRIX_CAPTURE_BINARY, VANDRIX_CAPTURE_BINARY, "-q", dir.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The run of the program alone; removing its files afterwards is not part of it.
        bench.SetIterationTime(seconds);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            bench.SkipWithError("vandrix-capture failed");
            break;
        }
        std::ifstream in(dir / "manifest.txt");
        std::stringstream text;
        text << in.rdbuf();
        frames = std::stod(manifestValue(text.str(), "frame count"));
        samples = std::stod(manifestValue(text.str(), "sample count"));
        fs::remove_all(dir);
    }
    bench.counters["frames"] = frames;
    bench.counters["fps"] = seconds > 0 ? frames / seconds : 0;
    // Seconds of the demo captured per second of wall time: above 1 is faster than real time.
    bench.counters["speed"] = seconds > 0 ? samples / 44100.0 / seconds : 0;
}

BENCHMARK(BM_TakeOfflineFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePng)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePngFrame)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scale)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256Frame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeDemoToPngAndWav)->Iterations(1)->Unit(benchmark::kSecond)->UseManualTime();

}  // namespace
