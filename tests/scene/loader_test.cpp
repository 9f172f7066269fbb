#include "scene/loader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "image_bytes.h"
#include "scene/link.h"
#include "scene/writer.h"

namespace vandrix {
namespace {

using test::ImageBytes;

// Two cameras (fixed zoom, then animated), a directional and a point light, three group slots,
// two meshes and five objects; the light object's parent comes after it and the two mesh
// objects name the same mesh with different bytes after the NUL.
ImageBytes sampleImage() {
    ImageBytes b;
    b.header(30, 2, 2, 2, 3, 2, 5);
    b.u8(1).f32(2.0f);
    b.u8(2).f32(9.0f).u8(3).i32(2).key(1, 0.0f, 1.5f).key(2, 4.0f, 2.5f, 0.1f, 0.2f, 0.3f);
    b.u8(1).f32(1).f32(1).f32(1).f32(1);
    b.u8(2).f32(0.5f).f32(0.25f).f32(0.125f).f32(1);
    b.triangleMesh("rock");
    b.triangleMesh("tree");
    b.object(1, 2, 0, 0, "Camera");
    b.object(2, 2, 5, 0, "Sun");
    b.object(3, 3, 0, 0, "Pivot");
    b.object(4, 0x12345678, 3, 0, "rock", 0xab);
    b.object(4, -7, 0, 0, "rock", 0xcd);
    return b;
}

struct LoadedScene {
    Scene scene;
    explicit LoadedScene(const std::vector<std::uint8_t>& bytes) : scene(loadSceneImage(bytes.data(), bytes.size())) {}
    ~LoadedScene() { freeScene(&scene); }
};

TEST(LoadScene, HeaderCamerasAndLights) {
    const ImageBytes image = sampleImage();
    LoadedScene loaded(image.bytes);
    const Scene& s = loaded.scene;
    EXPECT_EQ(s.fps, 30);
    EXPECT_EQ(s.activeCamera, 2);
    EXPECT_EQ(s.cameraCount, 2);
    EXPECT_EQ(s.lightCount, 2);
    EXPECT_EQ(s.groupCount, 3);
    EXPECT_EQ(s.meshCount, 2);
    EXPECT_EQ(s.objectCount, 5);
    EXPECT_EQ(s.ambient[0], 0.25f);
    EXPECT_EQ(s.ambient[3], 1.0f);

    // The fixed-zoom camera entry is five bytes: the animated one follows right after its zoom.
    EXPECT_EQ(s.cameras[0].type, 1);
    EXPECT_EQ(s.cameras[0].zoom, 2.0f);
    EXPECT_EQ(s.cameras[0].zoomEnvelope.keyCount, 0);
    EXPECT_EQ(s.cameras[1].type, 2);
    EXPECT_EQ(s.cameras[1].zoom, 9.0f);
    const Envelope& zoom = s.cameras[1].zoomEnvelope;
    EXPECT_EQ(zoom.behaviour, 3);
    ASSERT_EQ(zoom.keyCount, 2);
    EXPECT_EQ(zoom.keys[1].shape, 2);
    EXPECT_EQ(zoom.keys[1].time, 4.0f);
    EXPECT_EQ(zoom.keys[1].value, 2.5f);
    EXPECT_EQ(zoom.keys[1].tension, 0.1f);
    EXPECT_EQ(zoom.keys[1].continuity, 0.2f);
    EXPECT_EQ(zoom.keys[1].bias, 0.3f);

    EXPECT_EQ(s.lights[0].type, 1);
    EXPECT_EQ(s.lights[1].type, 2);
    EXPECT_EQ(s.lights[1].color[0], 0.5f);
    EXPECT_EQ(s.lights[1].color[2], 0.125f);
}

TEST(LoadScene, MeshesAndObjects) {
    const ImageBytes image = sampleImage();
    LoadedScene loaded(image.bytes);
    const Scene& s = loaded.scene;
    const Mesh& tree = s.meshes[1];
    EXPECT_STREQ(tree.name, "tree");
    EXPECT_EQ(tree.pointCount, 3);
    ASSERT_EQ(tree.surfaceCount, 1);
    EXPECT_EQ(tree.surfaces[0].spare, 0x5a);
    EXPECT_EQ(tree.surfaces[0].diffuse[1], 0.5f);
    EXPECT_EQ(tree.surfaces[0].emission[3], 1.0f);
    ASSERT_EQ(tree.surfaces[0].polygonCount, 1);
    EXPECT_EQ(tree.surfaces[0].polygons[0].indices[2], 2);
    EXPECT_EQ(tree.points[2].y, 1.0f);
    EXPECT_EQ(tree.surfaces[0].polygons[0].normal.z, 1.0f);

    const SceneObject& rock = s.objects[3];
    EXPECT_EQ(rock.type, 4);
    EXPECT_EQ(rock.recordIndex, 0x12345678);
    EXPECT_EQ(rock.parentIndex, 3);
    EXPECT_EQ(static_cast<std::uint8_t>(rock.name[19]), 0xab);
    // Channels in order: one key with the channel number as value, scale channels empty.
    for (int c = 0; c < kChannelCount; ++c) {
        if (c >= kScaleX && c <= kScaleZ) {
            EXPECT_EQ(rock.channels[c].keyCount, 0) << c;
        } else {
            ASSERT_EQ(rock.channels[c].keyCount, 1) << c;
            EXPECT_EQ(rock.channels[c].keys[0].value, static_cast<float>(c));
        }
    }
    EXPECT_EQ(s.objects[4].recordIndex, -7);
}

TEST(LoadScene, LinksAndFixedConstants) {
    const ImageBytes image = sampleImage();
    LoadedScene loaded(image.bytes);
    const Scene& s = loaded.scene;
    EXPECT_EQ(s.objects[0].bound, &s.cameras[1]);
    EXPECT_EQ(s.objects[1].bound, &s.lights[1]);
    EXPECT_EQ(s.objects[2].bound, &s.groups[2]);
    EXPECT_EQ(s.objects[3].bound, &s.meshes[0]);
    EXPECT_EQ(s.objects[4].bound, &s.meshes[0]);
    EXPECT_EQ(s.objects[1].parent, &s.objects[4]);
    EXPECT_EQ(s.depthLevels, 2);

    EXPECT_EQ(s.nearPlane, 100.0f);
    EXPECT_EQ(s.farPlane, 100000.0f);
    EXPECT_EQ(s.fogStart, 10.0f);
    EXPECT_EQ(s.fogEnd, 20000.0f);
    const float colour[4] = {0.70588237f, 0.58823532f, 0.35294119f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.background[i], colour[i]);
        EXPECT_EQ(s.fogColor[i], colour[i]);
    }
}

TEST(LoadScene, ImageReadsAndWritesBackByteForByte) {
    const ImageBytes image = sampleImage();
    LoadedScene loaded(image.bytes);
    EXPECT_EQ(writeScene(loaded.scene), image.bytes);
}

TEST(LoadScene, TruncatedImagesKeepWhatWasReadAndLoadTheRestEmpty) {
    // The image is trusted, but a cut one must still load without reading past its end.
    const ImageBytes image = sampleImage();
    for (std::size_t size : {std::size_t(0), std::size_t(3), std::size_t(44), std::size_t(50), std::size_t(120),
                             image.bytes.size() / 2, image.bytes.size() - 1}) {
        SCOPED_TRACE(size);
        const std::vector<std::uint8_t> cut(image.bytes.begin(), image.bytes.begin() + static_cast<long>(size));
        LoadedScene loaded(cut);
        if (size >= 44) {
            EXPECT_EQ(loaded.scene.objectCount, 5);
            EXPECT_EQ(loaded.scene.ambient[2], 0.75f);
        } else {
            EXPECT_EQ(loaded.scene.objectCount, 0);
        }
        EXPECT_EQ(loaded.scene.farPlane, 100000.0f);
    }
}

TEST(LoadScene, EmptyScene) {
    ImageBytes b;
    b.header(25, 0, 0, 0, 0, 0, 0);
    LoadedScene loaded(b.bytes);
    EXPECT_EQ(loaded.scene.fps, 25);
    EXPECT_EQ(loaded.scene.depthLevels, 1);
    EXPECT_EQ(loaded.scene.objects, nullptr);
}

}  // namespace
}  // namespace vandrix
