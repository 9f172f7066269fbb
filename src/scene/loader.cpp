/*
 * Reads a scene image from a byte buffer into a Scene. Every field is read little-endian over its
 * present value. Each count is clamped by streamCount against the bytes left before its array is
 * made. The sections come in a fixed order: cameras, lights, group slots, meshes, then objects.
 * Once the stream holds a refusal, each entry loop stops and labels it with a kind and number, and
 * the partly read scene is freed and replaced by an empty one. In both outcomes completeScene
 * links the result and sets fixed planes, fog and background.
 */
#include "scene/loader.h"

#include <cstring>
#include <limits>
#include <string>

#include "scene/link.h"
#include "scene/mesh.h"

namespace vandrix {

namespace {

// Reads an n-byte little-endian value over the bytes of its present value: bytes past the end
// of the image leave the matching bytes of the value unchanged.
template <typename U>
U readLittleEndian(SceneStream& stream, U current) {
    // The bytes are preloaded from current, so bytes the read cannot fill stay as they were. For
    // example, with a 32-bit current of 0x11223344 and only 0xAA, 0xBB left in the image, the
    // result is 0x1122BBAA.
    std::uint8_t bytes[sizeof(U)];
    for (std::size_t i = 0; i < sizeof(U); ++i) bytes[i] = static_cast<std::uint8_t>(current >> (8 * i));
    streamRead(bytes, static_cast<std::int32_t>(sizeof(U)), stream);
    U result = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i) result |= static_cast<U>(U(bytes[i]) << (8 * i));
    return result;
}

// The fewest bytes an entry of each kind takes in the image: a count of entries is bounded by the
// bytes left divided by these.
constexpr std::int32_t kCameraEntryBytes = 5;
// One type byte plus four colour floats. A camera's 5 is its type byte plus the zoom float.
constexpr std::int32_t kLightEntryBytes = 17;
constexpr std::int32_t kMeshEntryBytes = 28;
constexpr std::int32_t kEnvelopeEntryBytes = 5;
// One shape byte plus five floats.
constexpr std::int32_t kKeyEntryBytes = 21;
// 33 is a type byte, three 32-bit indices and the 20-byte name. Each of the nine channels takes at
// least 5 bytes, and the two Vec3s take 24 bytes. That gives 102 bytes in all.
constexpr std::int32_t kObjectEntryBytes = 33 + kChannelCount * kEnvelopeEntryBytes + 24;

}  // namespace

void readU8(SceneStream& stream, std::uint8_t& value) { streamRead(&value, 1, stream); }

void readI16(SceneStream& stream, std::int16_t& value) {
    value = static_cast<std::int16_t>(readLittleEndian<std::uint16_t>(stream, static_cast<std::uint16_t>(value)));
}

void readI32(SceneStream& stream, std::int32_t& value) {
    value = static_cast<std::int32_t>(readLittleEndian<std::uint32_t>(stream, static_cast<std::uint32_t>(value)));
}

// The float goes through its bit pattern, so a short read keeps the unread bytes of the old float.
void readF32(SceneStream& stream, float& value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits = readLittleEndian<std::uint32_t>(stream, bits);
    std::memcpy(&value, &bits, sizeof bits);
}

void readVec3(SceneStream& stream, Vec3& v) {
    readF32(stream, v.x);
    readF32(stream, v.y);
    readF32(stream, v.z);
}

void readColor(SceneStream& stream, float (&color)[4]) {
    for (float& c : color) readF32(stream, c);
}

void readKey(SceneStream& stream, EnvelopeKey& key) {
    readU8(stream, key.shape);
    readF32(stream, key.time);
    readF32(stream, key.value);
    readF32(stream, key.tension);
    readF32(stream, key.continuity);
    readF32(stream, key.bias);
}

void readEnvelope(SceneStream& stream, Envelope& envelope) {
    readU8(stream, envelope.behaviour);
    readI32(stream, envelope.keyCount);
    // The count is clamped before allocation: with 100 bytes left, at most 100 / 21 = 4 keys are
    // made.
    envelope.keyCount = streamCount(stream, envelope.keyCount, kKeyEntryBytes, "keys");
    envelope.keys = newRecords<EnvelopeKey>(envelope.keyCount);
    for (std::int32_t i = 0; i < envelope.keyCount; ++i) readKey(stream, envelope.keys[i]);
}

void readCamera(SceneStream& stream, Camera& camera) {
    readU8(stream, camera.type);
    readF32(stream, camera.zoom);
    // The zoom envelope is present only for this camera type, which matches freeCamera, the only
    // place it is freed.
    if (camera.type == kCameraAnimatedZoom) readEnvelope(stream, camera.zoomEnvelope);
}

void readLight(SceneStream& stream, Light& light) {
    readU8(stream, light.type);
    readColor(stream, light.color);
}

void readObject(SceneStream& stream, SceneObject& object) {
    readU8(stream, object.type);
    readI32(stream, object.recordIndex);
    readI32(stream, object.parentIndex);
    readI32(stream, object.targetIndex);
    streamRead(object.name, kNameLength, stream);
    for (int c = 0; c < kChannelCount; ++c) {
        readEnvelope(stream, object.channels[c]);
        // The channel is placed by its index c. The enclosing readEntries then adds the object
        // number i + 1. The pivots after the failed channel are not read.
        if (!stream.refusal.empty()) {
            streamPlaceRefusal(stream, "channel", c);
            return;
        }
    }
    readVec3(stream, object.pivot);
    readVec3(stream, object.pivotRotation);
}

namespace {

// Linking comes first, so bound, parent, depth and chain order are set before the constants.
void completeScene(Scene& scene) {
    linkScene(&scene);
    scene.nearPlane = kSceneNearPlane;
    scene.farPlane = kSceneFarPlane;
    scene.fogStart = kSceneFogStart;
    scene.fogEnd = kSceneFogEnd;
    for (int i = 0; i < 4; ++i) {
        scene.background[i] = kSceneBackground[i];
        scene.fogColor[i] = kSceneBackground[i];
    }
}

// Reads the entries of one kind; a refusal inside entry i is placed as "<kind> i+1".
template <typename Record, typename ReadEntry>
void readEntries(SceneStream& stream, Record* records, std::int32_t count, const char* kind, ReadEntry readEntry) {
    for (std::int32_t i = 0; i < count; ++i) {
        readEntry(records[i]);
        if (!stream.refusal.empty()) {
            streamPlaceRefusal(stream, kind, i + 1);
            return;
        }
    }
}

}  // namespace

bool readSceneImage(const std::uint8_t* data, std::size_t size, Scene* result, std::string* error) {
    SceneStream stream;
    stream.position = 0;
    // Stream positions are 32-bit, so a larger buffer is treated as INT32_MAX bytes.
    stream.size = size > std::size_t(std::numeric_limits<std::int32_t>::max())
                      ? std::numeric_limits<std::int32_t>::max()
                      : static_cast<std::int32_t>(size);
    stream.data = data;

    Scene scene;
    // The counts start at 0, so a header cut short leaves them at 0, since each read keeps the
    // present value.
    scene.cameraCount = scene.lightCount = scene.groupCount = scene.meshCount = scene.objectCount = 0;
    scene.depthLevels = 0;
    readI32(stream, scene.fps);
    readI32(stream, scene.activeCamera);
    readI32(stream, scene.cameraCount);
    readI32(stream, scene.lightCount);
    readI32(stream, scene.groupCount);
    readI32(stream, scene.meshCount);
    readI32(stream, scene.objectCount);
    readColor(stream, scene.ambient);
    // Each count is checked just before its array is made, against the bytes left then.
    const std::int32_t meshCount = scene.meshCount, objectCount = scene.objectCount;
    // The mesh and object counts are zeroed until their own checked arrays exist, so the scene
    // never pairs an unchecked count with a missing array.
    scene.meshCount = scene.objectCount = 0;

    scene.cameraCount = streamCount(stream, scene.cameraCount, kCameraEntryBytes, "cameras");
    scene.cameras = newRecords<Camera>(scene.cameraCount);
    readEntries(stream, scene.cameras, scene.cameraCount, "camera", [&](Camera& c) { readCamera(stream, c); });

    scene.lightCount = streamCount(stream, scene.lightCount, kLightEntryBytes, "lights");
    scene.lights = newRecords<Light>(scene.lightCount);
    readEntries(stream, scene.lights, scene.lightCount, "light", [&](Light& l) { readLight(stream, l); });

    // Group slots take no bytes in the image.
    if (scene.groupCount > kMaxGroupSlots) {
        std::string reason = std::to_string(scene.groupCount);
        reason.append(" group slots: at most ").append(std::to_string(kMaxGroupSlots)).append(" are allowed");
        streamRefuse(stream, reason);
    }
    // After any refusal, and for negative counts, no group array is made.
    scene.groupCount = stream.refusal.empty() && scene.groupCount > 0 ? scene.groupCount : 0;
    scene.groups = newRecords<GroupSlot>(scene.groupCount);

    scene.meshCount = streamCount(stream, meshCount, kMeshEntryBytes, "meshes");
    scene.meshes = newRecords<Mesh>(scene.meshCount);
    readEntries(stream, scene.meshes, scene.meshCount, "mesh", [&](Mesh& m) { m = readMesh(stream); });

    scene.objectCount = streamCount(stream, objectCount, kObjectEntryBytes, "objects");
    scene.objects = newRecords<SceneObject>(scene.objectCount);
    readEntries(stream, scene.objects, scene.objectCount, "object", [&](SceneObject& o) { readObject(stream, o); });

    const bool refused = !stream.refusal.empty();
    if (refused) {
        // Everything read so far is released, and the scene is then reset to its value-initialised
        // state.
        freeScene(&scene);
        scene = Scene{};
        if (error != nullptr) *error = stream.refusal;
    }
    // This also runs on a refused image. The empty scene still gets planes, fog and background,
    // and linkScene with no objects sets depthLevels to 1.
    completeScene(scene);
    *result = scene;
    return !refused;
}

Scene loadSceneImage(const std::uint8_t* data, std::size_t size) {
    Scene scene;
    // The refusal text is dropped here, so a refused image yields only the empty, completed scene.
    readSceneImage(data, size, &scene, nullptr);
    return scene;
}

}  // namespace vandrix
