// Frame time of the two renderers on OSMesa (llvmpipe), at these demo times:
//   30 s: the scene alone; 102 s and 172 s: the heaviest scenes (glass over much of the frame;
//   the robot close up); 152.5 s: the scene with four caption lines; 200 s: picture 1; 220 s: the
//   held scene with picture 3 and the fade; 223 s: the fade nearly closed.
// And *Timeline: one frame every 2 s of the whole timeline, 0 to 224 s, per iteration; the
// counters give the mean and the worst frame's processor and wall time, and the share of frames
// drawn within a 60 Hz refresh.
// Fixed512: the fixed-function renderer at 512x384. FixedScaled1080: the same frame in a
// 1920x1080 buffer, scaled up to it as the sdl display does on a 1080-line screen.
// Shader512: the shader renderer at 512x384 on a 3.3 core context. Shader1080: at 1920x1080,
// without multisampling. Shader1080At70, Shader1080At50: drawn at 70 % and 50 % of 1920x1080 and
// stretched over it, as the live demo's adaptive resolution does.
#include <GL/osmesa.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "platform/display.h"
#include "platform/common/frame_scaler.h"
#include "platform/gl.h"
#include "scene/link.h"
#include "scene/loader.h"
#include "shell/demo.h"

namespace {

// One OSMesa context with its colour buffer and the demo's content for one renderer and size.
struct Setup {
    OSMesaContext context = nullptr;
    std::vector<unsigned char> buffer;
    int width = 0, height = 0;
    bool scaled = false;  // the 512x384 frame scaled up to the buffer, as the sdl display does
    vandrix::DemoState state;
    vandrix::FrameScaler scaler;
};

// One frame as the live demo shows it: drawn, and scaled up to the buffer by the display's
// scaler or stretched over it by the renderer (at a scale below 1).
void draw(Setup* s, float t) {
    vandrix::drawFrame(&s->state, t);
    s->state.frame.renderer->present(s->state.frame.drawing);
    if (s->scaled) vandrix::frameScalerPresent(&s->scaler, s->width, s->height);
}

// The renderer of that name on a compatibility context, or on an OpenGL 3.3 core one.
enum class Context { compatibility, core33 };

Setup* open(const char* renderer, Context kind, int width, int height, float scale = 1.0f) {
    auto* s = new Setup();
    s->width = width;
    s->height = height;
    if (kind == Context::core33) {
        const int attributes[] = {OSMESA_FORMAT, OSMESA_RGBA, OSMESA_DEPTH_BITS, 24, OSMESA_PROFILE, OSMESA_CORE_PROFILE,
                                  OSMESA_CONTEXT_MAJOR_VERSION, 3, OSMESA_CONTEXT_MINOR_VERSION, 3, 0};
        s->context = OSMesaCreateContextAttribs(attributes, nullptr);
    } else {
        s->context = OSMesaCreateContextExt(OSMESA_RGBA, vandrix::displayDepthBits, 0, 0, nullptr);
    }
    s->buffer.assign(static_cast<std::size_t>(width) * height * 4, 0);
    if (s->context == nullptr ||
        !OSMesaMakeCurrent(s->context, s->buffer.data(), GL_UNSIGNED_BYTE, width, height))
        std::abort();
    s->state.renderer = vandrix::findFrameRenderer(renderer);
    s->state.fallBack = false;
    s->state.request = vandrix::FrameRequest{width, height};
    s->state.request.scale = scale;
    if (s->state.renderer == nullptr || !vandrix::createDemoContent(&s->state)) std::abort();
    s->scaled = !s->state.frame.renderer->drawsAtAnySize && (width != 512 || height != 384);
    // The first frames compile the driver's shader variants (the scaled quad's too): not part
    // of a frame's cost.
    for (float t : {30.0f, 152.5f, 220.0f}) {
        draw(s, t);
    }
    glFinish();
    return s;
}

void frames(benchmark::State& bench, Setup* s, float t) {
    OSMesaMakeCurrent(s->context, s->buffer.data(), GL_UNSIGNED_BYTE, s->width, s->height);
    const std::clock_t cpuStart = std::clock();
    for (auto _ : bench) {
        draw(s, t);
        glFinish();
    }
    bench.counters["fps"] = benchmark::Counter(static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
    // Processor time of every thread of the process (llvmpipe draws on threads of its own) per
    // frame: steadier than the wall time on a machine shared with other work.
    const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    bench.counters["all threads ms"] = cpu * 1000.0 / static_cast<double>(bench.iterations());
}

// Every 2 s of the timeline: the mean and the worst processor time per frame (all threads), the
// mean and worst wall time, and the share of frames drawn within a 60 Hz refresh (16.7 ms wall).
void timeline(benchmark::State& bench, Setup* s) {
    OSMesaMakeCurrent(s->context, s->buffer.data(), GL_UNSIGNED_BYTE, s->width, s->height);
    double total = 0.0, worst = 0.0, wallTotal = 0.0, wallWorst = 0.0;
    int frameCount = 0, withinRefresh = 0;
    for (auto _ : bench) {
        for (int t = 0; t <= 224; t += 2) {
            const std::clock_t start = std::clock();
            const auto wallStart = std::chrono::steady_clock::now();
            draw(s, static_cast<float>(t));
            glFinish();
            const double wall =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();
            const double ms = static_cast<double>(std::clock() - start) * 1000.0 / CLOCKS_PER_SEC;
            total += ms;
            worst = std::max(worst, ms);
            wallTotal += wall;
            wallWorst = std::max(wallWorst, wall);
            if (wall < 1000.0 / 60.0) ++withinRefresh;
            ++frameCount;
        }
    }
    bench.counters["frames"] = frameCount;
    bench.counters["mean all threads ms"] = total / frameCount;
    bench.counters["worst all threads ms"] = worst;
    bench.counters["mean wall ms"] = wallTotal / frameCount;
    bench.counters["worst wall ms"] = wallWorst;
    bench.counters["within 60 Hz"] = static_cast<double>(withinRefresh) / frameCount;
}

Setup* fixed512() {
    static Setup* s = open("fixed", Context::compatibility, 512, 384);
    return s;
}
Setup* fixedScaled1080() {
    static Setup* s = open("fixed", Context::compatibility, 1920, 1080);
    return s;
}
Setup* shader512() {
    static Setup* s = open("shader", Context::core33, 512, 384);
    return s;
}
Setup* shader1080() {
    static Setup* s = open("shader", Context::core33, 1920, 1080);
    return s;
}

Setup* shader1080At(int percent) {
    static Setup* at70 = nullptr;
    static Setup* at50 = nullptr;
    Setup*& s = percent == 70 ? at70 : at50;
    if (s == nullptr) s = open("shader", Context::core33, 1920, 1080, static_cast<float>(percent) / 100.0f);
    return s;
}

void BM_Fixed512(benchmark::State& b) { frames(b, fixed512(), static_cast<float>(b.range(0)) / 10.0f); }
void BM_FixedScaled1080(benchmark::State& b) { frames(b, fixedScaled1080(), static_cast<float>(b.range(0)) / 10.0f); }
void BM_Shader512(benchmark::State& b) { frames(b, shader512(), static_cast<float>(b.range(0)) / 10.0f); }
void BM_Shader1080(benchmark::State& b) { frames(b, shader1080(), static_cast<float>(b.range(0)) / 10.0f); }

void BM_Fixed512Timeline(benchmark::State& b) { timeline(b, fixed512()); }
void BM_FixedScaled1080Timeline(benchmark::State& b) { timeline(b, fixedScaled1080()); }
void BM_Shader512Timeline(benchmark::State& b) { timeline(b, shader512()); }
void BM_Shader1080Timeline(benchmark::State& b) { timeline(b, shader1080()); }
void BM_Shader1080At70Timeline(benchmark::State& b) { timeline(b, shader1080At(70)); }
void BM_Shader1080At50Timeline(benchmark::State& b) { timeline(b, shader1080At(50)); }

// Times in tenths of a second.
#define VANDRIX_TIMES                                                                                          \
    ->Arg(300)->Arg(1020)->Arg(1525)->Arg(1720)->Arg(2000)->Arg(2200)->Arg(2230)->Unit(benchmark::kMillisecond) \
        ->UseRealTime()
BENCHMARK(BM_Fixed512) VANDRIX_TIMES;
BENCHMARK(BM_FixedScaled1080) VANDRIX_TIMES;
BENCHMARK(BM_Shader512) VANDRIX_TIMES;
BENCHMARK(BM_Shader1080) VANDRIX_TIMES;
#define VANDRIX_TIMELINE ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)
BENCHMARK(BM_Fixed512Timeline) VANDRIX_TIMELINE;
BENCHMARK(BM_FixedScaled1080Timeline) VANDRIX_TIMELINE;
BENCHMARK(BM_Shader512Timeline) VANDRIX_TIMELINE;
BENCHMARK(BM_Shader1080Timeline) VANDRIX_TIMELINE;
BENCHMARK(BM_Shader1080At70Timeline) VANDRIX_TIMELINE;
BENCHMARK(BM_Shader1080At50Timeline) VANDRIX_TIMELINE;

}  // namespace
