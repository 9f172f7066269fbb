/*
 * Builds the polygon faces of convex solids for scene meshes. The shape generators (box, frustum,
 * ellipsoid, lump) each produce a point set, convexHull turns a point set into convex faces whose
 * corners run counter-clockwise about an outward normal, and place moves points or faces into mesh
 * space. convexHull finds every supporting plane through three of the points and hands the points
 * lying on each plane to faceCorners, which orders them into one polygon. The lump and tile
 * generators draw from a seeded generator, so equal arguments always give equal geometry.
 */
#include "geometry.h"

#include <algorithm>
#include <cmath>

namespace vandrix::scenegen {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

P3 sub(P3 a, P3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
P3 add(P3 a, P3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
P3 scale(P3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
P3 cross(P3 a, P3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(P3 a) { return std::sqrt(dot(a, a)); }
P3 normalize(P3 a) {
    const double l = length(a);
    // A zero vector has no direction, so it comes back as the zero vector instead of being divided
    // by zero.
    return l > 0.0 ? scale(a, 1.0 / l) : P3{};
}

namespace {

// The corners of one hull face: the convex hull, in the face's plane, of the points on it,
// counter-clockwise about the outward normal n and without corners on straight edges.
std::vector<P3> faceCorners(const std::vector<P3>& onPlane, P3 n) {
    // The centroid of the points on the plane; onPlane is not empty when called from convexHull,
    // because the point the plane was built through lies on it exactly.
    P3 centre;
    for (const P3& p : onPlane) centre = add(centre, p);
    centre = scale(centre, 1.0 / static_cast<double>(onPlane.size()));
    P3 u;
    // u becomes the offset to the point farthest from the centroid, a direction in the plane; v =
    // n x u completes a right-handed frame, so counter-clockwise in (u, v) is counter-clockwise
    // about n.
    for (const P3& p : onPlane) {
        const P3 d = sub(p, centre);
        if (length(d) > length(u)) u = d;
    }
    u = normalize(u);
    const P3 v = cross(n, u);
    struct Flat {
        double a, b;
        P3 p;
    };
    std::vector<Flat> flat;
    for (const P3& p : onPlane) {
        const P3 d = sub(p, centre);
        flat.push_back({dot(d, u), dot(d, v), p});
    }
    // Sorting by a, then by b, is the order the monotone chain below needs.
    std::sort(flat.begin(), flat.end(), [](const Flat& l, const Flat& r) { return l.a < r.a || (l.a == r.a && l.b < r.b); });
    double extent = 0.0;
    for (const Flat& f : flat) extent = std::max({extent, std::fabs(f.a), std::fabs(f.b)});
    // The turn test compares a cross product, which is an area, so its tolerance grows with the
    // square of the face size: for a face reaching 10 units from its centre, eps is 1e-9 * 100 =
    // 1e-7.
    const double eps = 1e-9 * std::max(extent * extent, 1e-12);
    // Twice the signed area of the triangle o, a, b in plane coordinates: positive when b lies to
    // the left of the line from o to a.
    auto turn = [](const Flat& o, const Flat& a, const Flat& b) {
        return (a.a - o.a) * (b.b - o.b) - (a.b - o.b) * (b.a - o.a);
    };
    // Monotone chain; collinear points are dropped (a turn must be strictly to the left).
    std::vector<Flat> hull(2 * flat.size());
    std::size_t k = 0;
    // Lower chain, left to right; a point that is not a strict left turn pops the previous one.
    for (std::size_t i = 0; i < flat.size(); ++i) {
        while (k >= 2 && turn(hull[k - 2], hull[k - 1], flat[i]) <= eps) --k;
        hull[k++] = flat[i];
    }
    // Upper chain, right to left; t keeps the lower chain's points from being popped, and flat[i -
    // 1] visits every point but the last, which already ends the lower chain.
    for (std::size_t i = flat.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && turn(hull[k - 2], hull[k - 1], flat[i - 1]) <= eps) --k;
        hull[k++] = flat[i - 1];
    }
    // The last point pushed is the first point again, closing the loop, so that copy is dropped.
    hull.resize(k > 0 ? k - 1 : 0);
    std::vector<P3> corners;
    for (const Flat& f : hull) corners.push_back(f.p);
    return corners;
}

}  // namespace

// Exact duplicates are removed first, by comparing each point with those kept so far, so a face
// never receives the same corner twice.
std::vector<Face> convexHull(const std::vector<P3>& input) {
    std::vector<P3> points;
    for (const P3& p : input) {
        bool seen = false;
        for (const P3& q : points) seen = seen || (p.x == q.x && p.y == q.y && p.z == q.z);
        if (!seen) points.push_back(p);
    }
    std::vector<Face> faces;
    // Fewer than three distinct points span no plane, so the result is empty.
    if (points.size() < 3) return faces;
    double extent = 0.0;
    P3 lo = points[0], hi = points[0];
    for (const P3& p : points) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    // The bounding-box diagonal sets the scale of every tolerance, so the hull behaves the same
    // when the whole point set is scaled.
    extent = length(sub(hi, lo));
    const double eps = 1e-6 * extent;
    struct Plane {
        P3 n;
        double d;
    };
    std::vector<Plane> planes;
    const std::size_t count = points.size();
    // Every triple of points is tried, and each candidate plane is tested against every point, so
    // the cost grows with the fourth power of the point count.
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = i + 1; j < count; ++j) {
            for (std::size_t k = j + 1; k < count; ++k) {
                P3 n = cross(sub(points[j], points[i]), sub(points[k], points[i]));
                // Triples on one line give a cross product near zero and no plane; like the turn
                // tolerance, the threshold scales with extent squared because the cross product is
                // an area.
                if (length(n) <= 1e-9 * extent * extent) continue;
                n = normalize(n);
                // Both orientations are tried: a plane is a face when no point lies more than eps
                // outside it along m. For a flat point set both sides pass, which gives the two
                // faces of the flat case.
                for (int side = 0; side < 2; ++side) {
                    const P3 m = side == 0 ? n : scale(n, -1.0);
                    const double d = dot(m, points[i]);
                    bool outside = true;
                    for (const P3& p : points) {
                        if (dot(m, p) - d > eps) {
                            outside = false;
                            break;
                        }
                    }
                    if (!outside) continue;
                    bool known = false;
                    // Other triples on the same face find the same plane again; a plane with an
                    // almost parallel normal (dot above 1 - 1e-9) and the same offset within eps
                    // counts as already known.
                    for (const Plane& q : planes) known = known || (dot(q.n, m) > 1.0 - 1e-9 && std::fabs(q.d - d) <= eps);
                    if (known) continue;
                    planes.push_back({m, d});
                }
            }
        }
    }
    // Each face takes every point within eps of its plane, so coplanar points found through
    // several triples make a single polygon.
    for (const Plane& plane : planes) {
        std::vector<P3> onPlane;
        for (const P3& p : points)
            if (std::fabs(dot(plane.n, p) - plane.d) <= eps) onPlane.push_back(p);
        Face face;
        face.corners = faceCorners(onPlane, plane.n);
        face.normal = plane.n;
        // A plane whose points reduce to fewer than three corners once collinear points are
        // dropped gives no face.
        if (face.corners.size() >= 3) faces.push_back(face);
    }
    // A stable order: by normal, so the same points give the same mesh.
    std::stable_sort(faces.begin(), faces.end(), [](const Face& a, const Face& b) {
        if (a.normal.y != b.normal.y) return a.normal.y > b.normal.y;
        if (a.normal.x != b.normal.x) return a.normal.x > b.normal.x;
        return a.normal.z > b.normal.z;
    });
    return faces;
}

std::vector<P3> boxPoints(P3 a, P3 b) {
    std::vector<P3> p;
    // Bit 0 of i picks x from b rather than a, bit 1 picks y and bit 2 picks z, giving all 8
    // corners; for example i = 5 gives (b.x, a.y, b.z).
    for (int i = 0; i < 8; ++i) p.push_back({(i & 1) ? b.x : a.x, (i & 2) ? b.y : a.y, (i & 4) ? b.z : a.z});
    return p;
}

std::vector<P3> cylinderPoints(char axis, int sides, double r0, double r1, P3 c, double len) {
    std::vector<P3> p;
    // Maps (along, u, v) onto the chosen axis: along runs on the axis itself, u and v across it;
    // any axis other than 'x' or 'y' is treated as 'z'.
    auto put = [&](double along, double u, double v) {
        switch (axis) {
            case 'x': p.push_back({c.x + along, c.y + u, c.z + v}); break;
            case 'y': p.push_back({c.x + u, c.y + along, c.z + v}); break;
            default: p.push_back({c.x + u, c.y + v, c.z + along}); break;
        }
    };
    for (int end = 0; end < 2; ++end) {
        const double r = end == 0 ? r0 : r1;
        const double along = end == 0 ? 0.0 : len;
        // A zero or negative radius makes that end a single point on the axis, the apex of a cone.
        if (r <= 0.0) {
            put(along, 0.0, 0.0);
            continue;
        }
        for (int i = 0; i < sides; ++i) {
            // Corners sit half a step off the u direction; with 4 sides they fall at 45, 135, 225
            // and 315 degrees.
            const double a = 2.0 * kPi * (i + 0.5) / sides;
            put(along, r * std::cos(a), r * std::sin(a));
        }
    }
    return p;
}

std::vector<P3> ellipsoidPoints(int rings, int sides, P3 r, P3 c, bool upperHalf) {
    std::vector<P3> p;
    // A dome starts at ring rings / 2, which is latitude 0, the equator, when rings is even; with
    // rings = 4 it keeps rings 2, 3 and 4, at 0, 45 and 90 degrees.
    const int first = upperHalf ? rings / 2 : 0;
    for (int i = first; i <= rings; ++i) {
        const double lat = -kPi / 2.0 + kPi * i / rings;
        // The poles are single points on the vertical line through c, not rings of identical
        // points.
        if (i == 0 || i == rings) {
            p.push_back({c.x, c.y + r.y * std::sin(lat), c.z});
            continue;
        }
        for (int j = 0; j < sides; ++j) {
            // Meridians are offset by half a step, as in cylinderPoints.
            const double lon = 2.0 * kPi * (j + 0.5) / sides;
            p.push_back({c.x + r.x * std::cos(lat) * std::cos(lon), c.y + r.y * std::sin(lat),
                         c.z + r.z * std::cos(lat) * std::sin(lon)});
        }
    }
    return p;
}

namespace {
// A small linear congruential generator: the same seed gives the same numbers everywhere.
struct Random {
    // The whole generator state; each next() advances it, so every draw depends on all earlier
    // ones.
    std::uint32_t state;
    double next() {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits of the state as a fraction in [0, 1); 16777216 is 2 to the 24th.
        return static_cast<double>(state >> 8) / 16777216.0;
    }
};
}  // namespace

std::vector<P3> lumpPoints(std::uint32_t seed, int count, P3 r) {
    // lumpPoints and tileGrid mix the seed with different added constants, so the same seed gives
    // the two functions different sequences.
    Random random{seed * 2654435761u + 12345u};
    std::vector<P3> p;
    for (int i = 0; i < count; ++i) {
        // Evenly spread directions (a spiral over the sphere), each pushed in or out a little.
        const double y = 1.0 - 2.0 * (i + 0.5) / count;
        const double ring = std::sqrt(std::max(0.0, 1.0 - y * y));
        // Each point turns a fixed step further round than the one before, plus up to 0.6 radians
        // of random jitter.
        const double a = i * 2.399963229728653 + random.next() * 0.6;
        // k lies in [0.8, 1.15) and moves the point in or out from the ellipsoid surface.
        const double k = 0.8 + 0.35 * random.next();
        p.push_back({r.x * k * ring * std::cos(a), r.y * k * y, r.z * k * ring * std::sin(a)});
    }
    return p;
}

std::vector<Tile> tileGrid(double x0, double z0, double x1, double z1, int columns, int rows, double y,
                           std::uint32_t seed, int materials) {
    Random random{seed * 2654435761u + 777u};
    std::vector<Tile> tiles;
    // Tile size; columns and rows must be at least 1, which meshStatement checks before calling.
    const double dx = (x1 - x0) / columns;
    const double dz = (z1 - z0) / rows;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const double ax = x0 + c * dx, bx = ax + dx, az = z0 + r * dz, bz = az + dz;
            Tile tile;
            // Counter-clockwise seen from above: (P1 - P0) x (P2 - P0) points up.
            tile.face.corners = {{ax, y, az}, {ax, y, bz}, {bx, y, bz}, {bx, y, az}};
            tile.face.normal = {0.0, 1.0, 0.0};
            // With one material or none every tile gets index 0; otherwise the draw times the
            // count picks 0 to materials - 1, and the modulo keeps the result in range.
            tile.material = materials > 1 ? static_cast<int>(random.next() * materials) % materials : 0;
            tiles.push_back(tile);
        }
    }
    return tiles;
}

P3 rotate(P3 p, double pitch, double heading, double bank) {
    // Bank about z, then pitch about x, then heading about y.
    const double cb = std::cos(bank), sb = std::sin(bank);
    P3 q{p.x * cb - p.y * sb, p.x * sb + p.y * cb, p.z};
    const double cp = std::cos(pitch), sp = std::sin(pitch);
    q = {q.x, q.y * cp - q.z * sp, q.y * sp + q.z * cp};
    const double ch = std::cos(heading), sh = std::sin(heading);
    return {q.x * ch + q.z * sh, q.y, -q.x * sh + q.z * ch};
}

P3 place(const Placement& placement, P3 p) {
    // Turn angles arrive in degrees: x is pitch, y heading and z bank.
    const double k = kPi / 180.0;
    // Scale first, then rotate, then translate, in the order Placement describes.
    p = {p.x * placement.scale.x, p.y * placement.scale.y, p.z * placement.scale.z};
    p = rotate(p, placement.turn.x * k, placement.turn.y * k, placement.turn.z * k);
    return add(p, placement.at);
}

Face place(const Placement& placement, const Face& face) {
    Face out;
    for (const P3& p : face.corners) out.corners.push_back(place(placement, p));
    // The normal follows the corners (a mirroring scale reverses the order to keep it outward).
    const P3 n = normalize(cross(sub(out.corners[1], out.corners[0]), sub(out.corners[2], out.corners[0])));
    const double k = kPi / 180.0;
    // A normal is transformed by the inverse of the scale so that it stays perpendicular to the
    // scaled face: for a scale of (2, 1, 1), the normal (1, 1, 0) becomes (0.5, 1, 0) before
    // normalising. No scale component may be 0.
    P3 expected = {face.normal.x / placement.scale.x, face.normal.y / placement.scale.y, face.normal.z / placement.scale.z};
    expected = normalize(rotate(expected, placement.turn.x * k, placement.turn.y * k, placement.turn.z * k));
    // An odd number of negative scale components mirrors the face and reverses its winding;
    // reversing the corners brings back a counter-clockwise order about the outward normal.
    if (dot(n, expected) < 0.0) std::reverse(out.corners.begin(), out.corners.end());
    out.normal = expected;
    return out;
}

}  // namespace vandrix::scenegen
