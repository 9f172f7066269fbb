/*
 * Writes a Scene as a scene image in the field order the readers take it: the 44-byte header, then
 * cameras, lights, meshes and objects, each entry field by field. Scalars are split into bytes
 * lowest first and floats are written as their bit patterns, so the output does not depend on the
 * host's byte order. Each loop writes as many entries as its count says, so every array must hold
 * at least that many.
 */
#include "scene/writer.h"

#include <cstring>

namespace vandrix {

namespace {

template <typename U>
void writeLittleEndian(SceneBytes& out, U value) {
    // For a 16-bit value of 258 this pushes 2 and then 1.
    for (std::size_t i = 0; i < sizeof(U); ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

void writeU8(SceneBytes& out, std::uint8_t value) { out.push_back(value); }

void writeI16(SceneBytes& out, std::int16_t value) {
    // Cast to unsigned so the shifts work on the bit pattern: -1 becomes the bytes 255, 255.
    writeLittleEndian(out, static_cast<std::uint16_t>(value));
}

void writeI32(SceneBytes& out, std::int32_t value) {
    writeLittleEndian(out, static_cast<std::uint32_t>(value));
}

void writeF32(SceneBytes& out, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    writeLittleEndian(out, bits);
}

void writeVec3(SceneBytes& out, Vec3 v) {
    writeF32(out, v.x);
    writeF32(out, v.y);
    writeF32(out, v.z);
}

void writeColor(SceneBytes& out, const float (&color)[4]) {
    for (float c : color) writeF32(out, c);
}

void writeName(SceneBytes& out, const char (&name)[kNameLength]) {
    // All 20 bytes are written, including those after the NUL, so a name read from an image goes
    // back unchanged.
    for (char c : name) out.push_back(static_cast<std::uint8_t>(c));
}

void setName(char (&name)[kNameLength], const char* text) {
    std::memset(name, 0, kNameLength);
    // At most 19 characters go into the zeroed field, so the last byte stays NUL and longer text
    // is cut.
    if (text != nullptr) std::strncpy(name, text, kNameLength - 1);
}

void writeKey(SceneBytes& out, const EnvelopeKey& key) {
    writeU8(out, key.shape);
    writeF32(out, key.time);
    writeF32(out, key.value);
    writeF32(out, key.tension);
    writeF32(out, key.continuity);
    writeF32(out, key.bias);
}

void writeEnvelope(SceneBytes& out, const Envelope& envelope) {
    writeU8(out, envelope.behaviour);
    writeI32(out, envelope.keyCount);
    for (std::int32_t i = 0; i < envelope.keyCount; ++i) writeKey(out, envelope.keys[i]);
}

void writeCamera(SceneBytes& out, const Camera& camera) {
    writeU8(out, camera.type);
    writeF32(out, camera.zoom);
    // Only an animated-zoom camera carries its envelope, matching the reader, which takes one only
    // for that type.
    if (camera.type == kCameraAnimatedZoom) writeEnvelope(out, camera.zoomEnvelope);
}

void writeLight(SceneBytes& out, const Light& light) {
    writeU8(out, light.type);
    writeColor(out, light.color);
}

void writePolygon(SceneBytes& out, const MeshPolygon& polygon) {
    writeI16(out, polygon.vertexCount);
    for (std::int16_t i = 0; i < polygon.vertexCount; ++i) writeI16(out, polygon.indices[i]);
}

void writeSurface(SceneBytes& out, const Surface& surface) {
    writeName(out, surface.name);
    writeI16(out, surface.polygonCount);
    writeU8(out, surface.transparent);
    writeU8(out, surface.spare);
    writeColor(out, surface.diffuse);
    writeColor(out, surface.emission);
    for (std::int16_t i = 0; i < surface.polygonCount; ++i) writePolygon(out, surface.polygons[i]);
}

void writeMesh(SceneBytes& out, const Mesh& mesh) {
    writeName(out, mesh.name);
    // polygonCount is written as held, not summed from the surfaces; the points follow all
    // surfaces, as readMesh expects.
    writeI16(out, mesh.polygonCount);
    writeI16(out, mesh.pointCount);
    writeI16(out, mesh.surfaceCount);
    writeU8(out, mesh.transparent);
    writeU8(out, mesh.spare);
    for (std::int16_t i = 0; i < mesh.surfaceCount; ++i) writeSurface(out, mesh.surfaces[i]);
    for (std::int16_t i = 0; i < mesh.pointCount; ++i) writeVec3(out, mesh.points[i]);
}

void writeObject(SceneBytes& out, const SceneObject& object) {
    // Only what the image carries is written; depth, chainNext, values, matrix and the bound,
    // target and parent pointers are left out.
    writeU8(out, object.type);
    writeI32(out, object.recordIndex);
    writeI32(out, object.parentIndex);
    writeI32(out, object.targetIndex);
    writeName(out, object.name);
    for (const Envelope& channel : object.channels) writeEnvelope(out, channel);
    writeVec3(out, object.pivot);
    writeVec3(out, object.pivotRotation);
}

SceneBytes writeScene(const Scene& scene) {
    SceneBytes out;
    writeI32(out, scene.fps);
    writeI32(out, scene.activeCamera);
    writeI32(out, scene.cameraCount);
    writeI32(out, scene.lightCount);
    // groupCount is written, but no group entries follow, since group slots take no bytes in the
    // image.
    writeI32(out, scene.groupCount);
    writeI32(out, scene.meshCount);
    writeI32(out, scene.objectCount);
    writeColor(out, scene.ambient);
    for (std::int32_t i = 0; i < scene.cameraCount; ++i) writeCamera(out, scene.cameras[i]);
    for (std::int32_t i = 0; i < scene.lightCount; ++i) writeLight(out, scene.lights[i]);
    for (std::int32_t i = 0; i < scene.meshCount; ++i) writeMesh(out, scene.meshes[i]);
    for (std::int32_t i = 0; i < scene.objectCount; ++i) writeObject(out, scene.objects[i]);
    return out;
}

}  // namespace vandrix
