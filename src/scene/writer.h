// Writing scene records back into the scene image format, field by field in the order the
// reader reads them. Reading an image and writing the result gives back the same bytes.
//
// Each entry writer appends one entry to the byte vector. writeScene writes the whole image from
// the header fields and the arrays of the Scene: the counts come from the Scene's count fields,
// nothing is written for group slots, and a camera's zoom envelope only for type 2. Fields the
// loader computes (depth, values, matrices, links, normals, the viewing constants) are not part
// of the image.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/scene.h"

namespace vandrix {

using SceneBytes = std::vector<std::uint8_t>;

SceneBytes writeScene(const Scene& scene);

void writeCamera(SceneBytes& out, const Camera& camera);
void writeLight(SceneBytes& out, const Light& light);
void writeMesh(SceneBytes& out, const Mesh& mesh);
void writeSurface(SceneBytes& out, const Surface& surface);
void writePolygon(SceneBytes& out, const MeshPolygon& polygon);
void writeObject(SceneBytes& out, const SceneObject& object);
void writeEnvelope(SceneBytes& out, const Envelope& envelope);
void writeKey(SceneBytes& out, const EnvelopeKey& key);
void writeVec3(SceneBytes& out, Vec3 v);
void writeColor(SceneBytes& out, const float (&color)[4]);
void writeName(SceneBytes& out, const char (&name)[kNameLength]);

// Little-endian scalars.
void writeU8(SceneBytes& out, std::uint8_t value);
void writeI16(SceneBytes& out, std::int16_t value);
void writeI32(SceneBytes& out, std::int32_t value);
void writeF32(SceneBytes& out, float value);

// Copies text into a name field: at most 19 characters, then NUL bytes to the end.
void setName(char (&name)[kNameLength], const char* text);

}  // namespace vandrix
