/*
 * Tests computeNormals, readMesh and the mesh release functions. makeMesh builds a one-surface
 * mesh in memory from points and index lists. The normal tests expect each polygon's normal to be
 * the unit cross product of the edges from its first point to its second and third, and a zero
 * normal for degenerate input. MeshRead decodes a hand-written byte entry through a SceneStream
 * and checks both the decoded fields and that reading stops at the next entry. MeshFree calls the
 * release functions twice and on null.
 */
#include "scene/mesh.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "image_bytes.h"

namespace vandrix {
namespace {

// A mesh of one surface whose polygons are given as index lists over the given points.
Mesh makeMesh(std::initializer_list<Vec3> points, std::initializer_list<std::vector<std::int16_t>> polygons) {
    Mesh mesh;
    // Mesh counts are int16, so the lists passed in must stay below 32768 entries.
    mesh.pointCount = static_cast<std::int16_t>(points.size());
    mesh.points = newRecords<Vec3>(mesh.pointCount);
    int i = 0;
    for (Vec3 p : points) mesh.points[i++] = p;
    mesh.surfaceCount = 1;
    mesh.surfaces = newRecords<Surface>(1);
    Surface& surface = mesh.surfaces[0];
    surface.polygonCount = static_cast<std::int16_t>(polygons.size());
    surface.polygons = newRecords<MeshPolygon>(surface.polygonCount);
    i = 0;
    for (const auto& indices : polygons) {
        MeshPolygon& polygon = surface.polygons[i++];
        polygon.vertexCount = static_cast<std::int16_t>(indices.size());
        polygon.indices = newRecords<std::int16_t>(polygon.vertexCount);
        for (int k = 0; k < polygon.vertexCount; ++k) polygon.indices[k] = indices[k];
    }
    // The mesh-level polygon count is set to match the single surface's count.
    mesh.polygonCount = surface.polygonCount;
    return mesh;
}

TEST(MeshNormals, FromTheFirstThreePoints) {
    // Expected normals are (p1 - p0) x (p2 - p0) made unit length. For the fourth polygon,
    // (0,0,-5) x (1,0,-5) = (0,-5,0), which gives (0,-1,0); the points after the third change
    // nothing.
    Mesh mesh = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {0, 0, 5}, {3, 3, 3}},
                         {
                             {0, 1, 2},        // (0, 0, 1)
                             {0, 2, 1},        // reversed: (0, 0, -1)
                             {0, 1, 3},        // collinear: (0, 0, 0)
                             {4, 0, 1, 2, 5},  // only the first three count: (0, -1, 0)
                             {0, 1},           // too few vertices: (0, 0, 0)
                             {0, 1, 40},       // index outside the points: (0, 0, 0)
                         });
    computeNormals(&mesh);
    const MeshPolygon* p = mesh.surfaces[0].polygons;
    const Vec3 expected[] = {{0, 0, 1}, {0, 0, -1}, {0, 0, 0}, {0, -1, 0}, {0, 0, 0}, {0, 0, 0}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(p[i].normal.x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(p[i].normal.y, expected[i].y) << i;
        EXPECT_FLOAT_EQ(p[i].normal.z, expected[i].z) << i;
    }
    // computeNormals must accept a null mesh.
    computeNormals(nullptr);
    freeMesh(&mesh);
}

TEST(MeshNormals, AreUnitLengthForLargeAndSmallPolygons) {
    // The first triangle has edges in the thousands and the second edges near 1e-3, so unit length
    // has to hold at both scales.
    Mesh mesh = makeMesh({{0, 0, 0}, {3000, 0, 100}, {0, 4000, -200}, {1e-3f, 0, 0}, {0, 2e-3f, 1e-3f}},
                         {{0, 1, 2}, {0, 3, 4}});
    computeNormals(&mesh);
    for (int i = 0; i < 2; ++i) {
        const Vec3 n = mesh.surfaces[0].polygons[i].normal;
        // The squares are summed in double so that the check adds almost no rounding of its own
        // within the 1e-6 tolerance.
        EXPECT_NEAR(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z, 1.0, 1e-6) << i;
    }
    freeMesh(&mesh);
}

TEST(MeshRead, EntryWithSurfacesBeforePointsAndNormalsComputed) {
    test::ImageBytes b;
    // Two surfaces (a transparent one first), a square and a triangle, four points.
    b.name("pane").i16(2).i16(4).i16(2).u8(1).u8(7);
    // A surface entry holds a name, a 16-bit polygon count, a transparency byte, a spare byte,
    // then four diffuse and four emission floats.
    b.name("glass").i16(1).u8(1).u8(0x33).f32(0.6f).f32(0.8f).f32(1).f32(0.3f).f32(0).f32(0).f32(0).f32(1);
    // A polygon is a 16-bit vertex count followed by that many 16-bit point indices.
    b.i16(4).i16(0).i16(1).i16(2).i16(3);
    b.name("frame").i16(1).u8(0).u8(0).f32(0).f32(0).f32(0).f32(1).f32(0).f32(0).f32(0).f32(1);
    b.i16(3).i16(3).i16(2).i16(1);
    // The points come after all surfaces: (0,0,0), (0,1,0), (1,1,0) and (1,0,0).
    b.f32(0).f32(0).f32(0).f32(0).f32(1).f32(0).f32(1).f32(1).f32(0).f32(1).f32(0).f32(0);
    b.u8(0xee);  // the next entry
    // The stream starts at position 0 and ends at the buffer size, so readMesh sees the trailing
    // byte as well.
    SceneStream stream{0, static_cast<std::int32_t>(b.bytes.size()), b.bytes.data(), {}};
    Mesh mesh = readMesh(stream);
    // readMesh must stop on the trailing byte, having consumed exactly one mesh entry.
    EXPECT_EQ(stream.position, static_cast<std::int32_t>(b.bytes.size()) - 1);
    EXPECT_STREQ(mesh.name, "pane");
    EXPECT_EQ(mesh.transparent, 1);
    EXPECT_EQ(mesh.spare, 7);
    ASSERT_EQ(mesh.surfaceCount, 2);
    EXPECT_EQ(mesh.surfaces[0].transparent, 1);
    EXPECT_EQ(mesh.surfaces[0].diffuse[3], 0.3f);
    EXPECT_EQ(mesh.surfaces[0].polygons[0].vertexCount, 4);
    EXPECT_EQ(mesh.surfaces[1].polygons[0].indices[0], 3);
    EXPECT_EQ(mesh.points[3].x, 1.0f);
    // (0,0,0), (0,1,0), (1,1,0): clockwise seen from -z, normal (0, 0, -1).
    EXPECT_FLOAT_EQ(mesh.surfaces[0].polygons[0].normal.z, -1.0f);
    // (1,0,0), (1,1,0), (0,1,0): normal (0, 0, 1).
    EXPECT_FLOAT_EQ(mesh.surfaces[1].polygons[0].normal.z, 1.0f);
    freeMesh(&mesh);
}

TEST(MeshFree, CountsBecomeZeroAndASecondFreeReleasesNothing) {
    Mesh mesh = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {2, 1, 0}});
    freeMesh(&mesh);
    EXPECT_EQ(mesh.pointCount, 0);
    EXPECT_EQ(mesh.surfaceCount, 0);
    freeMesh(&mesh);  // a double release would be caught by the address sanitizer
    freeMesh(nullptr);
    EXPECT_EQ(mesh.pointCount, 0);

    Mesh other = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    // This frees a surface that is still inside the mesh, so the freeMesh below must not release
    // its polygons again.
    freeSurface(&other.surfaces[0]);
    EXPECT_EQ(other.surfaces[0].polygonCount, 0);
    freeSurface(&other.surfaces[0]);
    freeSurface(nullptr);
    freeMesh(&other);
}

}  // namespace
}  // namespace vandrix
