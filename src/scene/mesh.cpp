/*
 * Reads a mesh entry from a shared SceneStream, going from the mesh to its surfaces, polygons and
 * point indices and then to its points. It checks every index against the points and fills the
 * polygon normals. Every count passes through streamCount before it sizes an array, so after the
 * first refusal all later counts read as 0 and stream.refusal keeps the reason. freeMesh and
 * freeSurface release what the readers allocate, relying on each count matching its array.
 */
#include "scene/mesh.h"

#include <string>

#include "scene/loader.h"

namespace vandrix {

namespace {

// The fewest bytes an entry of each kind takes in the image.
constexpr std::int32_t kSurfaceEntryBytes = 56;
// The surface figure is 20 name bytes, a 2-byte count, two flag bytes and two 16-byte colours; a
// polygon has at least its 2-byte vertex count, and a point three 4-byte floats.
constexpr std::int32_t kPolygonEntryBytes = 2;
constexpr std::int32_t kIndexBytes = 2;
constexpr std::int32_t kPointBytes = 12;

// streamCount returns either 0 or the count it was given, so narrowing back to int16 never changes
// the value.
std::int16_t checkedCount(SceneStream& stream, std::int16_t count, std::int32_t entryBytes, const char* what) {
    return static_cast<std::int16_t>(streamCount(stream, count, entryBytes, what));
}

// Refuses the mesh when a polygon names a point it does not have: no renderer may see it.
void checkIndices(SceneStream& stream, const Mesh& mesh) {
    // Stops at the first bad index, e.g. index 5 in a 5-point mesh gives "surface 1, polygon 2
    // names point 5, but the mesh has 5 points".
    for (std::int16_t s = 0; s < mesh.surfaceCount; ++s) {
        const Surface& surface = mesh.surfaces[s];
        for (std::int16_t p = 0; p < surface.polygonCount; ++p) {
            const MeshPolygon& polygon = surface.polygons[p];
            for (std::int16_t v = 0; v < polygon.vertexCount; ++v) {
                const std::int16_t index = polygon.indices[v];
                if (index >= 0 && index < mesh.pointCount) continue;
                std::string reason = "surface ";
                reason.append(std::to_string(s + 1)).append(", polygon ").append(std::to_string(p + 1));
                reason.append(" names point ").append(std::to_string(index)).append(", but the mesh has ");
                reason.append(std::to_string(mesh.pointCount)).append(" points");
                streamRefuse(stream, reason);
                return;
            }
        }
    }
}

}  // namespace

Mesh readMesh(SceneStream& stream) {
    Mesh mesh;
    mesh.polygonCount = 0;
    mesh.pointCount = 0;
    mesh.surfaceCount = 0;
    mesh.transparent = 0;
    mesh.spare = 0;
    streamRead(mesh.name, kNameLength, stream);
    readI16(stream, mesh.polygonCount);
    readI16(stream, mesh.pointCount);
    readI16(stream, mesh.surfaceCount);
    readU8(stream, mesh.transparent);
    readU8(stream, mesh.spare);
    // The points follow the surfaces in the image, so their count is held aside and checked
    // against the bytes left after the surfaces; until then pointCount stays 0 to match the null
    // points array an early return hands back.
    const std::int16_t pointCount = mesh.pointCount;
    mesh.pointCount = 0;
    mesh.surfaceCount = checkedCount(stream, mesh.surfaceCount, kSurfaceEntryBytes, "surfaces");
    mesh.surfaces = newRecords<Surface>(mesh.surfaceCount);
    for (std::int16_t i = 0; i < mesh.surfaceCount; ++i) {
        readSurface(stream, mesh.surfaces[i]);
        // A count inside this surface or its polygons was refused: the reason gains a "surface N:
        // " prefix and the mesh goes back without points or normals.
        if (!stream.refusal.empty()) {
            streamPlaceRefusal(stream, "surface", i + 1);
            return mesh;
        }
    }
    mesh.pointCount = checkedCount(stream, pointCount, kPointBytes, "points");
    mesh.points = newRecords<Vec3>(mesh.pointCount);
    for (std::int16_t i = 0; i < mesh.pointCount; ++i) readVec3(stream, mesh.points[i]);
    // computeNormals skips indices outside the points, so it runs even when checkIndices has
    // refused the mesh.
    if (stream.refusal.empty()) checkIndices(stream, mesh);
    computeNormals(&mesh);
    return mesh;
}

void readSurface(SceneStream& stream, Surface& surface) {
    streamRead(surface.name, kNameLength, stream);
    readI16(stream, surface.polygonCount);
    readU8(stream, surface.transparent);
    readU8(stream, surface.spare);
    readColor(stream, surface.diffuse);
    readColor(stream, surface.emission);
    surface.polygonCount = checkedCount(stream, surface.polygonCount, kPolygonEntryBytes, "polygons");
    surface.polygons = newRecords<MeshPolygon>(surface.polygonCount);
    for (std::int16_t i = 0; i < surface.polygonCount; ++i) readPolygon(stream, surface.polygons[i]);
}

void readPolygon(SceneStream& stream, MeshPolygon& polygon) {
    readI16(stream, polygon.vertexCount);
    polygon.vertexCount = checkedCount(stream, polygon.vertexCount, kIndexBytes, "point indices");
    polygon.indices = newRecords<std::int16_t>(polygon.vertexCount);
    for (std::int16_t i = 0; i < polygon.vertexCount; ++i) readI16(stream, polygon.indices[i]);
}

void computeNormals(Mesh* mesh) {
    if (mesh == nullptr) return;
    for (std::int16_t s = 0; s < mesh->surfaceCount; ++s) {
        Surface& surface = mesh->surfaces[s];
        for (std::int16_t p = 0; p < surface.polygonCount; ++p) {
            MeshPolygon& polygon = surface.polygons[p];
            polygon.normal = Vec3{};
            if (polygon.vertexCount < 3) continue;
            const std::int16_t i0 = polygon.indices[0], i1 = polygon.indices[1], i2 = polygon.indices[2];
            if (i0 < 0 || i1 < 0 || i2 < 0 || i0 >= mesh->pointCount || i1 >= mesh->pointCount ||
                i2 >= mesh->pointCount)
                continue;
            const Vec3 p0 = mesh->points[i0];
            // (P0 - P1) x (P0 - P2) equals (P1 - P0) x (P2 - P0); for P0 = (0,0,0), P1 = (1,0,0),
            // P2 = (0,1,0) it gives (0,0,1).
            const Vec3 u = vec3Sub(p0, mesh->points[i1]);
            const Vec3 v = vec3Sub(p0, mesh->points[i2]);
            polygon.normal = vec3Normalize(vec3Cross(u, v));
        }
    }
}

void freeSurface(Surface* surface) {
    if (surface == nullptr) return;
    if (surface->polygonCount != 0) {
        for (std::int16_t p = 0; p < surface->polygonCount; ++p) {
            deleteRecords(surface->polygons[p].indices);
            surface->polygons[p].indices = nullptr;
            surface->polygons[p].vertexCount = 0;
        }
        deleteRecords(surface->polygons);
        surface->polygons = nullptr;
    }
    surface->polygonCount = 0;
}

void freeMesh(Mesh* mesh) {
    if (mesh == nullptr) return;
    if (mesh->pointCount != 0) {
        deleteRecords(mesh->points);
        mesh->points = nullptr;
    }
    mesh->pointCount = 0;
    // Each surface is freed before the surfaces array, since its polygons are reachable only
    // through it; the counts end at 0, so a second call frees nothing.
    for (std::int16_t s = 0; s < mesh->surfaceCount; ++s) freeSurface(&mesh->surfaces[s]);
    if (mesh->surfaceCount != 0) {
        deleteRecords(mesh->surfaces);
        mesh->surfaces = nullptr;
    }
    mesh->surfaceCount = 0;
}

}  // namespace vandrix
