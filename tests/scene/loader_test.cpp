#include "scene/loader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

TEST(LoadScene, TruncatedImagesLoadWhatTheyHoldOrAreRefused) {
    // A cut image never reads past its end: where its counts still fit the bytes left it loads
    // with the fields it does not reach as they were, otherwise it is refused.
    const ImageBytes image = sampleImage();
    struct Case {
        std::size_t size;
        bool loads;
        const char* reason;
    };
    const Case cases[] = {{0, true, ""},
                          {3, true, ""},
                          {44, false, "2 cameras need at least 10 bytes, but 0 are left"},
                          {50, false, "2 cameras need at least 10 bytes, but 6 are left"},
                          {120, false, "2 lights need at least 34 bytes, but 19 are left"},
                          {image.bytes.size() / 2, false, "5 objects need at least 510 bytes"},
                          {image.bytes.size() - 1, true, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::vector<std::uint8_t> cut(image.bytes.begin(), image.bytes.begin() + static_cast<long>(c.size));
        Scene scene;
        std::string error;
        EXPECT_EQ(readSceneImage(cut.data(), cut.size(), &scene, &error), c.loads);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(scene.objectCount, c.size > 44 && c.loads ? 5 : 0);
        EXPECT_EQ(scene.farPlane, 100000.0f);
        EXPECT_EQ(scene.depthLevels, c.loads && c.size > 44 ? 2 : 1);
        freeScene(&scene);
    }
}

// The sample image with one int32 (or int16) field at a byte offset replaced.
std::vector<std::uint8_t> patched(std::vector<std::uint8_t> bytes, std::size_t offset, std::int32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes.at(offset + i) = static_cast<std::uint8_t>(std::uint32_t(value) >> (8 * i));
    return bytes;
}

// Offsets in the sample image: the header counts, the animated camera's key count, the first
// mesh's counts, its surface's polygon count, its polygon's vertex count and first index, and
// the first object's pitch key count.
constexpr std::size_t kCameraCountAt = 8, kLightCountAt = 12, kGroupCountAt = 16, kMeshCountAt = 20,
                      kObjectCountAt = 24, kZoomKeysAt = 44 + 5 + 6, kMeshAt = 44 + 5 + 52 + 34,
                      kSurfaceCountAt = kMeshAt + 24, kPointCountAt = kMeshAt + 22, kPolygonCountAt = kMeshAt + 28 + 20,
                      kVertexCountAt = kMeshAt + 28 + 56, kFirstIndexAt = kVertexCountAt + 2,
                      kObjectAt = kMeshAt + 2 * 128, kPitchKeysAt = kObjectAt + 33 + 1;

TEST(ReadSceneImage, RefusesCountsTheImageCannotHold) {
    // Every count that costs bytes is bounded by the bytes left; group slots by a limit. Each
    // of these asked for gigabytes (or a full 16-bit count of entries) before anything was read.
    struct Case {
        const char* name;
        std::size_t offset;
        std::int32_t value;
        int width;
        const char* reason;
    };
    const Case cases[] = {
        {"cameras", kCameraCountAt, 0x7fffffff, 4, "2147483647 cameras need at least 10737418235 bytes"},
        {"lights", kLightCountAt, 1 << 28, 4, "268435456 lights need"},
        {"group slots", kGroupCountAt, 0x7fffffff, 4, "2147483647 group slots: at most 65536 are allowed"},
        {"meshes", kMeshCountAt, 1 << 30, 4, "1073741824 meshes need"},
        {"objects", kObjectCountAt, 1 << 30, 4, "1073741824 objects need"},
        {"zoom keys", kZoomKeysAt, 1 << 30, 4, "camera 2: 1073741824 keys need at least 22548578304 bytes"},
        {"object keys", kPitchKeysAt, 0x40000000, 4, "object 1: channel 0: 1073741824 keys need"},
        {"surfaces", kSurfaceCountAt, 32767, 2, "mesh 1: 32767 surfaces need"},
        {"points", kPointCountAt, 32767, 2, "mesh 1: 32767 points need"},
        {"polygons", kPolygonCountAt, 32767, 2, "mesh 1: surface 1: 32767 polygons need"},
        {"indices", kVertexCountAt, 32767, 2, "mesh 1: surface 1: 32767 point indices need"},
    };
    const ImageBytes image = sampleImage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes = patched(image.bytes, c.offset, c.value, c.width);
        Scene scene;
        std::string error;
        EXPECT_FALSE(readSceneImage(bytes.data(), bytes.size(), &scene, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // A refused image leaves an empty scene that every reader and freeScene take as it is.
        EXPECT_EQ(scene.cameraCount + scene.lightCount + scene.groupCount + scene.meshCount + scene.objectCount, 0);
        EXPECT_EQ(scene.objects, nullptr);
        EXPECT_EQ(scene.depthLevels, 1);
        freeScene(&scene);
        // The program's own path gives the same empty scene.
        Scene trusted = loadSceneImage(bytes.data(), bytes.size());
        EXPECT_EQ(trusted.cameraCount + trusted.meshCount + trusted.objectCount, 0);
        freeScene(&trusted);
    }
    // The sample itself loads, and a group count at the limit is taken.
    for (const std::int32_t groups : {3, kMaxGroupSlots}) {
        const std::vector<std::uint8_t> bytes = patched(image.bytes, kGroupCountAt, groups, 4);
        Scene scene;
        std::string error;
        EXPECT_TRUE(readSceneImage(bytes.data(), bytes.size(), &scene, &error)) << error;
        EXPECT_EQ(scene.groupCount, groups);
        freeScene(&scene);
    }
}

TEST(ReadSceneImage, NegativeCountsReadAsZero) {
    // A negative camera count once kept its value with no array: the render then read camera 1
    // through a null pointer.
    struct Case {
        const char* name;
        std::size_t offset;
        std::int32_t value;
        int width;
    };
    const Case cases[] = {{"cameras", kCameraCountAt, -1, 4},       {"lights", kLightCountAt, -2, 4},
                          {"groups", kGroupCountAt, -0x7fffffff, 4}, {"zoom keys", kZoomKeysAt, -3, 4},
                          {"object keys", kPitchKeysAt, -1, 4},      {"vertices", kVertexCountAt, -5, 2}};
    const ImageBytes image = sampleImage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes = patched(image.bytes, c.offset, c.value, c.width);
        Scene scene;
        std::string error;
        // The entries that follow are then read from where the count's entries would have been:
        // whether the rest loads is not the point, the counts are.
        readSceneImage(bytes.data(), bytes.size(), &scene, &error);
        EXPECT_GE(scene.cameraCount, 0);
        EXPECT_GE(scene.lightCount, 0);
        EXPECT_GE(scene.groupCount, 0);
        for (int i = 0; i < scene.cameraCount; ++i) EXPECT_GE(scene.cameras[i].zoomEnvelope.keyCount, 0);
        for (int i = 0; i < scene.objectCount; ++i) EXPECT_GE(scene.objects[i].channels[0].keyCount, 0);
        for (int m = 0; m < scene.meshCount; ++m)
            for (int p = 0; p < scene.meshes[m].surfaces[0].polygonCount; ++p)
                EXPECT_GE(scene.meshes[m].surfaces[0].polygons[p].vertexCount, 0);
        freeScene(&scene);
    }
    // A negative count in the header with nothing after it: an empty array, not a kept count.
    ImageBytes b;
    b.header(30, 1, -1, -4, -8, -1, 0);
    Scene scene;
    std::string error;
    ASSERT_TRUE(readSceneImage(b.bytes.data(), b.bytes.size(), &scene, &error)) << error;
    EXPECT_EQ(scene.cameraCount, 0);
    EXPECT_EQ(scene.lightCount, 0);
    EXPECT_EQ(scene.groupCount, 0);
    EXPECT_EQ(scene.meshCount, 0);
    EXPECT_EQ(scene.cameras, nullptr);
    freeScene(&scene);
}

TEST(ReadSceneImage, RefusesAPolygonThatNamesAPointOutsideItsMesh) {
    struct Case {
        std::int32_t index;
        bool loads;
    };
    for (const Case c : {Case{3, false}, Case{-1, false}, Case{32767, false}, Case{2, true}, Case{0, true}}) {
        SCOPED_TRACE(c.index);
        const std::vector<std::uint8_t> bytes = patched(sampleImage().bytes, kFirstIndexAt, c.index, 2);
        Scene scene;
        std::string error;
        EXPECT_EQ(readSceneImage(bytes.data(), bytes.size(), &scene, &error), c.loads);
        if (!c.loads) {
            EXPECT_NE(error.find("mesh 1: surface 1, polygon 1 names point " + std::to_string(c.index) +
                                 ", but the mesh has 3 points"),
                      std::string::npos)
                << error;
            EXPECT_EQ(scene.meshCount, 0);
        } else {
            ASSERT_EQ(scene.meshCount, 2);
            EXPECT_EQ(scene.meshes[0].surfaces[0].polygons[0].indices[0], c.index);
        }
        freeScene(&scene);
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
