// libFuzzer target: one input is a scene image. It is loaded and linked; when it loads it is
// updated and drawn offline (OSMesa) at a few times, and freed twice.
#include <GL/osmesa.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "render/render_gl.h"
#include "scene/link.h"
#include "scene/loader.h"
#include "scene/update.h"

using namespace vandrix;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
std::vector<std::uint8_t> frame(kWidth * kHeight * 4);

// What a loaded scene promises every reader: indices inside their arrays and chains that end.
void checkLoaded(const Scene& scene) {
    for (int m = 0; m < scene.meshCount; ++m) {
        const Mesh& mesh = scene.meshes[m];
        for (int s = 0; s < mesh.surfaceCount; ++s) {
            const Surface& surface = mesh.surfaces[s];
            for (int p = 0; p < surface.polygonCount; ++p) {
                const MeshPolygon& polygon = surface.polygons[p];
                for (int v = 0; v < polygon.vertexCount; ++v)
                    if (polygon.indices[v] < 0 || polygon.indices[v] >= mesh.pointCount) std::abort();
            }
        }
    }
    for (int i = 0; i < scene.objectCount; ++i) {
        int steps = 0;
        for (const SceneObject* p = scene.objects[i].parent; p != nullptr; p = p->parent)
            if (++steps > scene.objectCount) std::abort();
        if (steps != scene.objects[i].depth || steps >= scene.depthLevels) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("LP_NUM_THREADS", "0", 1);
    OSMesaContext context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    if (context == nullptr || !OSMesaMakeCurrent(context, frame.data(), GL_UNSIGNED_BYTE, kWidth, kHeight)) std::abort();
    glViewport(0, 0, kWidth, kHeight);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glCullFace(GL_FRONT);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_NORMALIZE);
    glEnable(GL_LIGHTING);
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Scene scene;
    std::string error;
    if (readSceneImage(data, size, &scene, &error)) {
        checkLoaded(scene);
        for (const float time : {0.0f, 1.5f, 83.25f, 1.0e6f}) {
            updateScene(&scene, time);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            renderScene(&scene, time);
        }
        glFinish();
    } else if (error.empty()) {
        std::abort();  // a refusal always says why
    }
    freeScene(&scene);
    freeScene(&scene);
    return 0;
}
