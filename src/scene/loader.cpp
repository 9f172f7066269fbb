#include "scene/loader.h"

#include <cstring>
#include <limits>

#include "scene/link.h"
#include "scene/mesh.h"

namespace vandrix {

namespace {

// Reads an n-byte little-endian value over the bytes of its present value: bytes past the end
// of the image leave the matching bytes of the value unchanged.
template <typename U>
U readLittleEndian(SceneStream& stream, U current) {
    std::uint8_t bytes[sizeof(U)];
    for (std::size_t i = 0; i < sizeof(U); ++i) bytes[i] = static_cast<std::uint8_t>(current >> (8 * i));
    streamRead(bytes, static_cast<std::int32_t>(sizeof(U)), stream);
    U result = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i) result |= static_cast<U>(U(bytes[i]) << (8 * i));
    return result;
}

}  // namespace

void readU8(SceneStream& stream, std::uint8_t& value) { streamRead(&value, 1, stream); }

void readI16(SceneStream& stream, std::int16_t& value) {
    value = static_cast<std::int16_t>(readLittleEndian<std::uint16_t>(stream, static_cast<std::uint16_t>(value)));
}

void readI32(SceneStream& stream, std::int32_t& value) {
    value = static_cast<std::int32_t>(readLittleEndian<std::uint32_t>(stream, static_cast<std::uint32_t>(value)));
}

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
    envelope.keys = newRecords<EnvelopeKey>(envelope.keyCount);
    for (std::int32_t i = 0; i < envelope.keyCount; ++i) readKey(stream, envelope.keys[i]);
}

void readCamera(SceneStream& stream, Camera& camera) {
    readU8(stream, camera.type);
    readF32(stream, camera.zoom);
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
    for (Envelope& channel : object.channels) readEnvelope(stream, channel);
    readVec3(stream, object.pivot);
    readVec3(stream, object.pivotRotation);
}

Scene loadSceneImage(const std::uint8_t* data, std::size_t size) {
    SceneStream stream;
    stream.position = 0;
    stream.size = size > std::size_t(std::numeric_limits<std::int32_t>::max())
                      ? std::numeric_limits<std::int32_t>::max()
                      : static_cast<std::int32_t>(size);
    stream.data = data;

    Scene scene;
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

    scene.cameras = newRecords<Camera>(scene.cameraCount);
    for (std::int32_t i = 0; i < scene.cameraCount; ++i) readCamera(stream, scene.cameras[i]);

    scene.lights = newRecords<Light>(scene.lightCount);
    for (std::int32_t i = 0; i < scene.lightCount; ++i) readLight(stream, scene.lights[i]);

    scene.groups = newRecords<GroupSlot>(scene.groupCount);

    scene.meshes = newRecords<Mesh>(scene.meshCount);
    for (std::int32_t i = 0; i < scene.meshCount; ++i) scene.meshes[i] = readMesh(stream);

    scene.objects = newRecords<SceneObject>(scene.objectCount);
    for (std::int32_t i = 0; i < scene.objectCount; ++i) readObject(stream, scene.objects[i]);

    linkScene(&scene);

    scene.nearPlane = kSceneNearPlane;
    scene.farPlane = kSceneFarPlane;
    scene.fogStart = kSceneFogStart;
    scene.fogEnd = kSceneFogEnd;
    for (int i = 0; i < 4; ++i) {
        scene.background[i] = kSceneBackground[i];
        scene.fogColor[i] = kSceneBackground[i];
    }
    return scene;
}

}  // namespace vandrix
