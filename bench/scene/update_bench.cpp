// updateScene on a generated scene shaped like the demo's: 280 objects (one camera, one light,
// eight group objects, 270 mesh objects) in a hierarchy ten levels deep, nine keyed channels
// each, many parents placed after their children.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "scene/envelope.h"
#include "scene/link.h"
#include "scene/update.h"

namespace vandrix {
namespace {

constexpr int kObjects = 280;
constexpr int kLevels = 10;

// A small deterministic generator so every run times the same scene.
struct Lcg {
    std::uint32_t state;
    float next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    }
};

Envelope makeChannel(Lcg& random, int keyCount, int channel) {
    Envelope envelope;
    envelope.behaviour = static_cast<std::uint8_t>(channel % 4);
    envelope.keyCount = keyCount;
    envelope.keys = newRecords<EnvelopeKey>(keyCount);
    float time = 0.0f;
    for (int k = 0; k < keyCount; ++k) {
        EnvelopeKey& key = envelope.keys[k];
        key.shape = (k % 3 == 0) ? kShapeLinear : kShapeSpline;
        key.time = time;
        key.value = channel >= kScaleX && channel <= kScaleZ ? 0.5f + random.next() : (random.next() - 0.5f) * 400.0f;
        time += 210.0f / keyCount * (0.5f + random.next());
    }
    return envelope;
}

Scene makeScene(int keysPerChannel) {
    Lcg random{12345u};
    Scene scene;
    scene.fps = 30;
    scene.activeCamera = 1;
    scene.cameraCount = 1;
    scene.cameras = newRecords<Camera>(1);
    scene.cameras[0].type = kCameraAnimatedZoom;
    scene.cameras[0].zoomEnvelope = makeChannel(random, 9, 0);
    scene.lightCount = 1;
    scene.lights = newRecords<Light>(1);
    scene.lights[0].type = kLightDirectional;
    scene.groupCount = 8;
    scene.groups = newRecords<GroupSlot>(8);
    scene.meshCount = 1;
    scene.meshes = newRecords<Mesh>(1);
    scene.meshes[0].name[0] = 'm';
    scene.objectCount = kObjects;
    scene.objects = newRecords<SceneObject>(kObjects);
    for (int i = 0; i < kObjects; ++i) {
        SceneObject& object = scene.objects[i];
        if (i == 0) {
            object.type = kObjectCamera;
            object.recordIndex = 1;
        } else if (i == 1) {
            object.type = kObjectLight;
            object.recordIndex = 1;
        } else if (i < 10) {
            object.type = kObjectGroup;
            object.recordIndex = i - 1;
        } else {
            object.type = kObjectMesh;
            object.name[0] = 'm';
        }
        for (int c = 0; c < kChannelCount; ++c) object.channels[c] = makeChannel(random, keysPerChannel, c);
        object.pivot = Vec3{random.next(), random.next(), random.next()};
        object.pivotRotation = Vec3{random.next(), 0.0f, random.next()};
    }
    // Ten chains of ten levels from the mesh objects, run against the array order (the parent
    // is the next object in the chain, stored after its child), and every other mesh object
    // hangs below one of the group objects.
    for (int chain = 0; chain < 10; ++chain) {
        const int first = 10 + chain * kLevels;
        for (int level = 0; level + 1 < kLevels; ++level) scene.objects[first + level].parentIndex = first + level + 2;
    }
    for (int i = 10 + 10 * kLevels; i < kObjects; ++i) scene.objects[i].parentIndex = 3 + (i % 8);
    linkScene(&scene);
    return scene;
}

void BM_UpdateScene(benchmark::State& state) {
    Scene scene = makeScene(static_cast<int>(state.range(0)));
    if (scene.depthLevels != kLevels) state.SkipWithError("hierarchy is not ten levels deep");
    float time = 0.0f;
    for (auto _ : state) {
        updateScene(&scene, time);
        benchmark::DoNotOptimize(scene.objects[kObjects - 1].matrix);
        time += 1.0f / 60.0f;
        if (time > 210.0f) time = 0.0f;
    }
    state.counters["objects"] = kObjects;
    freeScene(&scene);
}
// Keys per channel: a short envelope, a typical one, and a long one (the search is linear).
BENCHMARK(BM_UpdateScene)->Arg(2)->Arg(12)->Arg(60)->Unit(benchmark::kMicrosecond);

// A chain of N group objects, each the parent of the one before it (parents after their
// children), one key per channel: a frame's update against the depth of the hierarchy. Once
// every level walked all objects, so the frame grew with N squared.
void BM_UpdateDeepChain(benchmark::State& state) {
    const auto chain = static_cast<std::int32_t>(state.range(0));
    Lcg random{99u};
    Scene scene;
    scene.fps = 30;
    scene.activeCamera = 1;
    scene.cameraCount = 1;
    scene.cameras = newRecords<Camera>(1);
    scene.groupCount = chain;
    scene.groups = newRecords<GroupSlot>(chain);
    scene.objectCount = chain + 1;
    scene.objects = newRecords<SceneObject>(chain + 1);
    for (std::int32_t i = 0; i <= chain; ++i) {
        SceneObject& object = scene.objects[i];
        object.type = i == 0 ? kObjectCamera : kObjectGroup;
        object.recordIndex = i == 0 ? 1 : i;
        object.parentIndex = i > 0 && i < chain ? i + 2 : 0;
        for (int c = 0; c < kChannelCount; ++c) object.channels[c] = makeChannel(random, 1, c);
    }
    linkScene(&scene);
    if (scene.depthLevels != chain) state.SkipWithError("the chain is not as deep as it is long");
    for (auto _ : state) {
        updateScene(&scene, 100.0f);
        benchmark::DoNotOptimize(scene.objects[1].matrix);
    }
    state.counters["objects"] = static_cast<double>(chain + 1);
    freeScene(&scene);
}
BENCHMARK(BM_UpdateDeepChain)->Arg(1000)->Arg(10000)->Arg(60000)->Unit(benchmark::kMillisecond);

void BM_EvaluateEnvelope(benchmark::State& state) {
    Lcg random{7u};
    Envelope envelope = makeChannel(random, static_cast<int>(state.range(0)), kPositionX);
    float time = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(evaluateEnvelope(&envelope, kObjectMesh, 30.0f, time));
        time += 0.37f;
        if (time > 250.0f) time = 0.0f;
    }
    freeEnvelope(&envelope);
}
BENCHMARK(BM_EvaluateEnvelope)->Arg(2)->Arg(12)->Arg(60);

// A repeating channel of two linear keys, 0:0 and P:1, evaluated at the times of the frames from
// 190 to 210 s: the period P is 1 / the argument seconds (1 s, 1 ms, and the 20 us a script
// "repeat lin 0:0 0.00002:1" gives). The cost once grew with time / period.
void BM_RepeatingChannel(benchmark::State& state) {
    EnvelopeKey keys[2] = {{kShapeLinear, 0.0f, 0.0f, 0, 0, 0},
                           {kShapeLinear, static_cast<float>(1.0 / static_cast<double>(state.range(0))), 1.0f, 0, 0, 0}};
    Envelope envelope;
    envelope.behaviour = kBehaviourRepeat;
    envelope.keyCount = 2;
    envelope.keys = keys;
    int frame = 0;
    for (auto _ : state) {
        const float time = 190.0f + static_cast<float>(frame) / 60.0f;
        benchmark::DoNotOptimize(evaluateEnvelope(&envelope, kObjectMesh, 30.0f, time));
        frame = frame == 1200 ? 0 : frame + 1;
    }
    envelope.keys = nullptr;
}
BENCHMARK(BM_RepeatingChannel)->Arg(1)->Arg(1000)->Arg(50000);

}  // namespace
}  // namespace vandrix
