#include "scene/mesh.h"

#include "scene/loader.h"

namespace vandrix {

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
    mesh.surfaces = newRecords<Surface>(mesh.surfaceCount);
    for (std::int16_t i = 0; i < mesh.surfaceCount; ++i) readSurface(stream, mesh.surfaces[i]);
    mesh.points = newRecords<Vec3>(mesh.pointCount);
    for (std::int16_t i = 0; i < mesh.pointCount; ++i) readVec3(stream, mesh.points[i]);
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
    surface.polygons = newRecords<MeshPolygon>(surface.polygonCount);
    for (std::int16_t i = 0; i < surface.polygonCount; ++i) readPolygon(stream, surface.polygons[i]);
}

void readPolygon(SceneStream& stream, MeshPolygon& polygon) {
    readI16(stream, polygon.vertexCount);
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
    for (std::int16_t s = 0; s < mesh->surfaceCount; ++s) freeSurface(&mesh->surfaces[s]);
    if (mesh->surfaceCount != 0) {
        deleteRecords(mesh->surfaces);
        mesh->surfaces = nullptr;
    }
    mesh->surfaceCount = 0;
}

}  // namespace vandrix
