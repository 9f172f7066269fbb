// Damaged scene images, the scene fuzzer's finds among them, taken through everything a scene
// goes through: read, link, update at a few times, draw offline, free. Each is refused with a
// reason or loads into a scene whose indices stay inside their arrays.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../scene/image_bytes.h"
#include "demo_fixture.h"
#include "platform/gl.h"
#include "render/render_gl.h"
#include "scene/link.h"
#include "scene/loader.h"
#include "scene/update.h"
#include "shell/frame.h"
#include "shell/frame_fixed.h"

namespace vandrix {
namespace {

// Checks what a loaded scene promises the update and the render.
void expectSafe(const Scene& scene, const std::string& name) {
    for (int m = 0; m < scene.meshCount; ++m) {
        const Mesh& mesh = scene.meshes[m];
        for (int s = 0; s < mesh.surfaceCount; ++s)
            for (int p = 0; p < mesh.surfaces[s].polygonCount; ++p) {
                const MeshPolygon& polygon = mesh.surfaces[s].polygons[p];
                for (int v = 0; v < polygon.vertexCount; ++v) {
                    ASSERT_GE(polygon.indices[v], 0) << name;
                    ASSERT_LT(polygon.indices[v], mesh.pointCount) << name;
                }
            }
    }
    for (int i = 0; i < scene.objectCount; ++i) {
        int steps = 0;
        for (const SceneObject* p = scene.objects[i].parent; p != nullptr && steps <= scene.objectCount; p = p->parent)
            ++steps;
        EXPECT_EQ(steps, scene.objects[i].depth) << name << " object " << i;
        EXPECT_LT(steps, scene.depthLevels) << name << " object " << i;
    }
}

class DamagedScenes : public DemoFixture {
protected:
    static void run(const std::vector<std::uint8_t>& bytes, const std::string& name) {
        Scene scene;
        std::string error;
        if (readSceneImage(bytes.data(), bytes.size(), &scene, &error)) {
            expectSafe(scene, name);
            for (const float time : {0.0f, 1.5f, 83.25f, 224.0f}) {
                updateScene(&scene, time);
                clearFrame(0.0f, 0.0f, 0.0f);
                renderScene(&scene, time);
            }
            glFinish();
        } else {
            EXPECT_FALSE(error.empty()) << name;
            EXPECT_EQ(scene.objectCount, 0) << name;
        }
        freeScene(&scene);
        freeScene(&scene);
    }
};

TEST_F(DamagedScenes, FuzzFindsAreRefusedOrDrawn) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(VANDRIX_SCENE_FUZZ_REGRESSIONS)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        ++files;
        run(bytes, entry.path().filename().string());
    }
    EXPECT_GT(files, 0);
}

TEST_F(DamagedScenes, NegativeCameraCountDrawsWithoutACamera) {
    // The count was once kept while no array was made, and the render read camera 1 through a
    // null pointer. The camera object then binds nothing and the view stays the identity.
    test::ImageBytes b;
    b.header(30, 1, -1, 0, 0, 1, 2);
    b.triangleMesh("rock");
    b.object(1, 1, 0, 0, "eye");
    b.object(4, 0, 1, 0, "rock");
    Scene scene;
    std::string error;
    ASSERT_TRUE(readSceneImage(b.bytes.data(), b.bytes.size(), &scene, &error)) << error;
    EXPECT_EQ(scene.cameraCount, 0);
    EXPECT_EQ(scene.objects[0].bound, nullptr);
    freeScene(&scene);
    run(b.bytes, "negative camera count");
}

}  // namespace
}  // namespace vandrix
