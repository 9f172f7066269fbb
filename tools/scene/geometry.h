// Procedural mesh geometry for the scene authoring tool: convex hulls of point sets and the
// shapes built from them (boxes, cylinders and cones, ellipsoids and domes, rocks), flat tile
// grids, and the placement of a shape inside its mesh.
//
// Every face comes out convex and planar, with its corners ordered so that (P1 - P0) x (P2 - P0)
// points out of the shape: the side the render draws and lights. Corners that lie on a straight
// edge between two others are dropped, so the first three corners of a face never line up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vandrix::scenegen {

struct P3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// One convex planar polygon, corners in drawing order, and its outward unit normal.
struct Face {
    std::vector<P3> corners;
    P3 normal;
};

// The faces of the convex hull of the points. Coplanar points make one face; a flat set of
// points gives two faces, one for each side. Fewer than four points not all on one line give
// the flat case; fewer than three distinct points give nothing.
std::vector<Face> convexHull(const std::vector<P3>& points);

// Point sets of the shapes (the hull of each is the shape).
// An axis-aligned box between two corners.
std::vector<P3> boxPoints(P3 a, P3 b);
// A frustum of n sides along axis 'x', 'y' or 'z' from base centre c over the given length,
// radius r0 at the base and r1 at the far end (0 makes a cone).
std::vector<P3> cylinderPoints(char axis, int sides, double r0, double r1, P3 c, double length);
// An ellipsoid of radii r around c with `rings` latitude steps from pole to pole and `sides`
// meridians; upperHalf keeps the equator and everything above (a dome).
std::vector<P3> ellipsoidPoints(int rings, int sides, P3 r, P3 c, bool upperHalf);
// `count` points spread over an ellipsoid of radii r around the origin, placed by a fixed
// pseudo-random sequence from seed: an irregular lump such as a rock.
std::vector<P3> lumpPoints(std::uint32_t seed, int count, P3 r);

// A row-by-column grid of square tiles over x0..x1, z0..z1 at height y, facing up. Tile k gets
// material index pick[k % pick.size()] when given, else 0.
struct Tile {
    Face face;
    int material = 0;
};
std::vector<Tile> tileGrid(double x0, double z0, double x1, double z1, int columns, int rows, double y,
                           std::uint32_t seed, int materials);

// Placement of a shape in its mesh: scale, then rotation (bank about z, pitch about x, heading
// about y, angles in degrees), then translation.
struct Placement {
    P3 scale{1.0, 1.0, 1.0};
    P3 turn;  // pitch, heading, bank in degrees
    P3 at;
};
P3 place(const Placement& placement, P3 p);
Face place(const Placement& placement, const Face& face);

// The rotation H = Ry(heading) Rx(pitch) Rz(bank) applied to p, angles in radians.
P3 rotate(P3 p, double pitch, double heading, double bank);

P3 sub(P3 a, P3 b);
P3 add(P3 a, P3 b);
P3 scale(P3 a, double s);
P3 cross(P3 a, P3 b);
double dot(P3 a, P3 b);
double length(P3 a);
P3 normalize(P3 a);

}  // namespace vandrix::scenegen
