// Reading a scene image into a Scene.
//
// The image is little-endian and strictly sequential: a 44-byte header (fps, activeCamera, the
// five counts, the ambient colour), the camera, light, mesh and object entries. Every entry
// reader reads one entry at the stream's position, field by field, straight into the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "scene/scene.h"
#include "scene/stream.h"

namespace vandrix {

// Most group slots an image may ask for: they take no bytes in the image, so the size of the
// image does not bound them.
constexpr std::int32_t kMaxGroupSlots = 65536;

// Reads, links and completes the scene held in the given bytes, which may come from anywhere.
// Negative counts read as 0. The image is refused when a count asks for more entries than the
// bytes left can hold (or more than kMaxGroupSlots group slots), or when a polygon names a point
// outside its mesh: then false is returned, *error (when not null) says why and where, and
// *scene is an empty, completed scene. Otherwise a short image leaves the fields it does not
// reach as they were.
bool readSceneImage(const std::uint8_t* data, std::size_t size, Scene* scene, std::string* error);

// The same, for images that are part of the program: a refused image gives the empty scene.
Scene loadSceneImage(const std::uint8_t* data, std::size_t size);

// Reads the scene image embedded in the program. The name selects nothing. Defined in the
// vandrix_scene_embedded library, which carries the image.
Scene loadScene(const char* name);

// Fixed viewing constants a loaded scene carries whatever its image holds.
constexpr float kSceneNearPlane = 100.0f;
constexpr float kSceneFarPlane = 100000.0f;
constexpr float kSceneFogStart = 10.0f;
constexpr float kSceneFogEnd = 20000.0f;
constexpr float kSceneBackground[4] = {180.0f / 255.0f, 150.0f / 255.0f, 90.0f / 255.0f, 1.0f};

void readCamera(SceneStream& stream, Camera& camera);
void readLight(SceneStream& stream, Light& light);
void readObject(SceneStream& stream, SceneObject& object);
void readEnvelope(SceneStream& stream, Envelope& envelope);
void readKey(SceneStream& stream, EnvelopeKey& key);
void readVec3(SceneStream& stream, Vec3& v);
void readColor(SceneStream& stream, float (&color)[4]);

// Little-endian scalar reads; the image and the host may differ in byte order.
void readU8(SceneStream& stream, std::uint8_t& value);
void readI16(SceneStream& stream, std::int16_t& value);
void readI32(SceneStream& stream, std::int32_t& value);
void readF32(SceneStream& stream, float& value);

}  // namespace vandrix
