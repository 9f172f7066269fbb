/*
 * Checks that writeScene turns a Scene into bytes that loadSceneImage reads back into the same
 * records, and that writing those records again gives identical bytes. Test scenes are built by
 * hand with newRecords and setName and released with freeScene. One test compares the writer's
 * output with an image assembled field by field through test::ImageBytes. The embedded scene image
 * is also written back and checked against the linking rules: bound records, parent depths,
 * targets, polygon indices and per-mesh polygon totals.
 */
#include "scene/writer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "data/scene_image.h"
#include "image_bytes.h"
#include "scene/link.h"
#include "scene/loader.h"

namespace vandrix {
namespace {

// Each key's values depend on i, so no two keys are alike and a swapped or dropped key changes the
// bytes; for example, with base 0.5, key 2 is {1, 2.5, -2.5, 0.5, -0.5, 2e-7}.
Envelope envelope(std::uint8_t behaviour, std::int32_t count, float base) {
    Envelope e;
    e.behaviour = behaviour;
    e.keyCount = count;
    e.keys = newRecords<EnvelopeKey>(count);
    for (std::int32_t i = 0; i < count; ++i) {
        // The first byte alternates 1, 2, 1, ...; the last value is tiny, so it only survives if
        // floats pass through unchanged.
        e.keys[i] = EnvelopeKey{static_cast<std::uint8_t>(1 + i % 2), base + i, base * i - 3.5f, 0.25f * i, -0.5f, 1e-7f * i};
    }
    return e;
}

// A scene using every part of the format: both camera types, both light types, a mesh with a
// transparent surface, odd spare bytes, negative and unusual numbers, names with bytes after
// their NUL, and objects of every type including an unknown one.
Scene richScene() {
    Scene s;
    s.fps = 30;
    // activeCamera counts from 1 (the embedded-scene test reads cameras[activeCamera - 1]), so 2
    // picks the animated-zoom camera.
    s.activeCamera = 2;
    s.cameraCount = 2;
    s.lightCount = 2;
    s.groupCount = 4;
    s.meshCount = 2;
    s.objectCount = 6;
    s.ambient[0] = 0.25f;
    // Negative zero and a tiny value must come back bit for bit, or the second write in the first
    // test would differ.
    s.ambient[1] = -0.0f;
    s.ambient[2] = 1e-30f;
    s.ambient[3] = 1.0f;
    s.cameras = newRecords<Camera>(2);
    s.cameras[0].type = kCameraFixedZoom;
    s.cameras[0].zoom = 3.25f;
    s.cameras[1].type = kCameraAnimatedZoom;
    s.cameras[1].zoom = 1.6f;
    // Nine keys, checked after loading.
    s.cameras[1].zoomEnvelope = envelope(2, 9, 0.5f);
    s.lights = newRecords<Light>(2);
    s.lights[0].type = kLightDirectional;
    s.lights[1].type = kLightPoint;
    s.lights[1].color[1] = 0.5f;
    s.meshes = newRecords<Mesh>(2);
    for (int m = 0; m < 2; ++m) {
        Mesh& mesh = s.meshes[m];
        setName(mesh.name, m == 0 ? "hull" : "canopy");
        // This byte lies past the name's NUL, so it survives only if the whole name field is
        // written rather than the string.
        mesh.name[15] = static_cast<char>(0xfe);
        // Non-zero spare bytes, 200 and 201, must be carried through unchanged.
        mesh.spare = static_cast<std::uint8_t>(200 + m);
        mesh.transparent = static_cast<std::uint8_t>(m);
        mesh.pointCount = 5;
        mesh.points = newRecords<Vec3>(5);
        for (int p = 0; p < 5; ++p) mesh.points[p] = Vec3{float(p), float(p * p), -float(p) / 3.0f};
        mesh.surfaceCount = 2;
        mesh.surfaces = newRecords<Surface>(2);
        for (int k = 0; k < 2; ++k) {
            Surface& surface = mesh.surfaces[k];
            setName(surface.name, "skin");
            surface.spare = 0x77;
            // Only mesh 1's second surface is transparent, as checked after loading.
            surface.transparent = static_cast<std::uint8_t>(m == 1 && k == 1);
            surface.diffuse[3] = 0.3f;
            surface.emission[0] = 0.125f;
            // Surface k gets k + 1 polygons, and polygon p gets 3 + p vertices. Indices count down
            // from 4 and stay inside the five points; polygon 1, for example, is 4, 3, 2, 1.
            surface.polygonCount = static_cast<std::int16_t>(k + 1);
            surface.polygons = newRecords<MeshPolygon>(surface.polygonCount);
            for (int p = 0; p < surface.polygonCount; ++p) {
                MeshPolygon& polygon = surface.polygons[p];
                polygon.vertexCount = static_cast<std::int16_t>(3 + p);
                polygon.indices = newRecords<std::int16_t>(polygon.vertexCount);
                for (int v = 0; v < polygon.vertexCount; ++v) polygon.indices[v] = static_cast<std::int16_t>(4 - v);
            }
        }
        mesh.polygonCount = 77;  // not checked against the surfaces
    }
    s.objects = newRecords<SceneObject>(6);
    // Type 9 is none of the named object types.
    const std::uint8_t types[6] = {kObjectMesh, kObjectCamera, kObjectLight, kObjectGroup, 9, kObjectMesh};
    for (int i = 0; i < 6; ++i) {
        SceneObject& o = s.objects[i];
        o.type = types[i];
        // Object 5 keeps a record index that fits no record; the others alternate 1, 2.
        o.recordIndex = i == 5 ? -123456 : 1 + i % 2;
        // Object 0 names object 6, the last one, as its parent: a parent that comes after its
        // child.
        o.parentIndex = i == 0 ? 6 : 0;
        o.targetIndex = i == 2 ? 1 : 0;
        setName(o.name, i == 5 ? "canopy" : "hull");
        // The last name byte differs for each object; for object 0 it is a NUL.
        o.name[19] = static_cast<char>(i);
        // Channel c gets behaviour c % 4 and c % 3 keys, so every third channel has no keys.
        for (int c = 0; c < kChannelCount; ++c) o.channels[c] = envelope(static_cast<std::uint8_t>(c % 4), c % 3, float(c));
        o.pivot = Vec3{1.5f, -2, 1e20f};
        o.pivotRotation = Vec3{0.1f, 0.2f, -0.3f};
    }
    return s;
}

TEST(SceneWriter, WriteReadWriteGivesTheSameBytes) {
    Scene original = richScene();
    const SceneBytes first = writeScene(original);
    // The bytes are loaded straight from memory, with no file involved.
    Scene loaded = loadSceneImage(first.data(), first.size());
    const SceneBytes second = writeScene(loaded);
    // Comparing two writes rather than the records means any field the loader drops or alters
    // shows up as a byte difference.
    EXPECT_EQ(first, second);
    // And the loaded records carry what was written.
    EXPECT_EQ(loaded.cameras[1].zoomEnvelope.keyCount, 9);
    EXPECT_EQ(loaded.meshes[1].surfaces[1].transparent, 1);
    EXPECT_EQ(loaded.meshes[0].polygonCount, 77);
    EXPECT_EQ(loaded.objects[5].recordIndex, -123456);
    // The loaded object is expected bound to meshes[1], the mesh it shares the name "canopy" with,
    // even though its record index points nowhere.
    EXPECT_EQ(loaded.objects[5].bound, &loaded.meshes[1]);
    // memcmp compares bit patterns, so the large pivot value must match exactly, not just compare
    // equal as floats.
    EXPECT_EQ(std::memcmp(&loaded.objects[0].pivot, &original.objects[0].pivot, sizeof(Vec3)), 0);
    freeScene(&loaded);
    freeScene(&original);
}

TEST(SceneWriter, FieldsLandAtTheirOffsets) {
    // The same entries written by the writer and assembled by hand.
    Scene s;
    s.fps = 30;
    s.activeCamera = 1;
    s.cameraCount = 1;
    s.lightCount = 1;
    s.groupCount = 2;
    s.ambient[0] = 0.25f;
    s.ambient[1] = 0.5f;
    s.ambient[2] = 0.75f;
    s.ambient[3] = 1.0f;
    s.cameras = newRecords<Camera>(1);
    s.cameras[0].type = kCameraFixedZoom;
    s.cameras[0].zoom = 2.0f;
    s.lights = newRecords<Light>(1);
    s.lights[0].type = kLightPoint;
    for (float& c : s.lights[0].color) c = 0.5f;
    s.meshCount = 1;
    s.meshes = newRecords<Mesh>(1);
    setName(s.meshes[0].name, "rock");
    s.meshes[0].polygonCount = 1;
    s.meshes[0].pointCount = 3;
    s.meshes[0].surfaceCount = 1;
    s.meshes[0].points = newRecords<Vec3>(3);
    s.meshes[0].points[1].x = 1;
    s.meshes[0].points[2].y = 1;
    s.meshes[0].surfaces = newRecords<Surface>(1);
    Surface& skin = s.meshes[0].surfaces[0];
    setName(skin.name, "skin");
    skin.spare = 0x5a;
    const float diffuse[4] = {1, 0.5f, 0.25f, 1};
    for (int i = 0; i < 4; ++i) skin.diffuse[i] = diffuse[i];
    skin.emission[3] = 1;
    skin.polygonCount = 1;
    skin.polygons = newRecords<MeshPolygon>(1);
    skin.polygons[0].vertexCount = 3;
    skin.polygons[0].indices = newRecords<std::int16_t>(3);
    for (std::int16_t i = 0; i < 3; ++i) skin.polygons[0].indices[i] = i;
    s.objectCount = 1;
    s.objects = newRecords<SceneObject>(1);
    SceneObject& o = s.objects[0];
    o.type = kObjectMesh;
    o.parentIndex = 0;
    setName(o.name, "rock");
    for (int c = 0; c < kChannelCount; ++c) {
        // The scale channels keep their default envelopes. Every other channel gets one key whose
        // third value is its channel number.
        if (c >= kScaleX && c <= kScaleZ) continue;
        o.channels[c].behaviour = 2;
        o.channels[c].keyCount = 1;
        o.channels[c].keys = newRecords<EnvelopeKey>(1);
        o.channels[c].keys[0] = EnvelopeKey{1, 0, static_cast<float>(c), 0, 0, 0};
    }

    test::ImageBytes b;
    // The numbers match, in order, the fps, active camera and camera, light, group, mesh and
    // object counts set above.
    b.header(30, 1, 1, 1, 2, 1, 1);
    // The camera is a byte in place of its type followed by its zoom. The light follows as a byte
    // and four colour floats.
    b.u8(1).f32(2.0f);
    b.u8(2).f32(0.5f).f32(0.5f).f32(0.5f).f32(0.5f);
    b.triangleMesh("rock");
    b.object(4, 0, 0, 0, "rock");
    // The writer must produce exactly these bytes, field for field.
    EXPECT_EQ(writeScene(s), b.bytes);
    freeScene(&s);
}

TEST(SceneWriter, SetNameTruncatesAndPadsWithNul) {
    char name[kNameLength];
    // Filling the array with 'x' first makes it visible whether setName pads the rest with NULs.
    std::memset(name, 'x', sizeof name);
    setName(name, "abc");
    EXPECT_STREQ(name, "abc");
    for (int i = 3; i < kNameLength; ++i) EXPECT_EQ(name[i], 0) << i;
    // Truncation keeps 19 characters and a closing NUL.
    setName(name, "a name that is far too long for the field");
    EXPECT_EQ(std::strlen(name), 19u);
    EXPECT_EQ(name[19], 0);
}

// The embedded image: whatever content the build carries, it must load completely and meet the
// rules the update and the render rely on.
TEST(EmbeddedScene, LoadsWholeAndWritesBackByteForByte) {
    const SceneBytes image(data::sceneImage, data::sceneImage + data::sceneImageSize);
    ASSERT_GE(image.size(), 44u);
    // The scene loaded by this name is expected to be the embedded image, because its rewrite must
    // equal those bytes.
    Scene scene = loadScene("test.dmp");
    EXPECT_EQ(writeScene(scene), image);
    freeScene(&scene);
}

TEST(EmbeddedScene, MeetsTheLinkingRules) {
    Scene scene = loadScene("test.dmp");
    EXPECT_EQ(scene.fps, 30);
    // activeCamera must lie in 1..cameraCount before it is used as an index.
    ASSERT_GE(scene.activeCamera, 1);
    ASSERT_LE(scene.activeCamera, scene.cameraCount);
    EXPECT_EQ(scene.cameras[scene.activeCamera - 1].type, kCameraAnimatedZoom);
    int cameraObjects = 0;
    int laterParents = 0;
    for (std::int32_t i = 0; i < scene.objectCount; ++i) {
        const SceneObject& o = scene.objects[i];
        SCOPED_TRACE(i);
        // Camera, light, group and mesh objects, the type range used here, must each be bound to a
        // record.
        if (o.type >= kObjectCamera && o.type <= kObjectMesh) {
            EXPECT_NE(o.bound, nullptr);
        }
        if (o.type == kObjectCamera) ++cameraObjects;
        if (o.parentIndex != 0) {
            ASSERT_NE(o.parent, nullptr);
            // Depth is one more than the parent's, so the parent link must already be resolved.
            EXPECT_EQ(o.depth, o.parent->depth + 1);
            if (o.parentIndex - 1 > i) ++laterParents;
        }
        // A zero targetIndex means no target, and a non-zero one must resolve to a target.
        EXPECT_EQ(o.targetIndex == 0, o.target == nullptr);
    }
    EXPECT_GE(cameraObjects, scene.activeCamera);
    EXPECT_GT(laterParents, 0);
    bool directional = false;
    for (std::int32_t i = 0; i < scene.lightCount; ++i) directional |= scene.lights[i].type == kLightDirectional;
    EXPECT_TRUE(directional);
    for (std::int32_t m = 0; m < scene.meshCount; ++m) {
        const Mesh& mesh = scene.meshes[m];
        int polygons = 0;
        for (std::int16_t s = 0; s < mesh.surfaceCount; ++s) {
            for (std::int16_t p = 0; p < mesh.surfaces[s].polygonCount; ++p) {
                const MeshPolygon& polygon = mesh.surfaces[s].polygons[p];
                EXPECT_GE(polygon.vertexCount, 3);
                for (std::int16_t v = 0; v < polygon.vertexCount; ++v) {
                    EXPECT_GE(polygon.indices[v], 0);
                    EXPECT_LT(polygon.indices[v], mesh.pointCount);
                }
            }
            polygons += mesh.surfaces[s].polygonCount;
        }
        // In the embedded scene, each mesh's polygonCount must equal the sum over its surfaces,
        // even though the writer does not check this.
        EXPECT_EQ(mesh.polygonCount, polygons) << mesh.name;
    }
    freeScene(&scene);
}

}  // namespace
}  // namespace vandrix
