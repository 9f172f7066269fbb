/*
 * Turns a mask's shape description into the bytes of an 8-bit BMP file: parseMaskShapes reads the
 * lines into MaskShape values, rasteriseMask tests the centre of every pixel of a maskSize square
 * against them, and maskBmpFile wraps the pixels in headers and a two-tone palette. A mirror line
 * applies to every later shape until "mirror off", each shape keeping its own copy of the axis.
 * Tests go through PreparedShape, which holds what depends on the shape alone and a box for quick
 * rejection. The last shape in the text that covers a point decides its pixel.
 */
#include "mask_shapes.h"

#include "source_lines.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace vandrix {

// Entry m serves the mask numbered m + 1, since maskFileFromText indexes by the zero-based mask;
// maskPixelCentre reads each entry's centre and half width in normalised device coordinates.
const std::array<MaskPlacement, 3> maskPlacements = {{
    {0.0, -0.5, 0.75},    // mask 1: picture 2, translated by (0, -0.5)
    {0.0, -0.125, 0.5},   // mask 2: picture 3, translated by (0, -0.125)
    {-0.25, 0.25, 1.0},   // mask 3: picture 1, translated by (0, -0.25) and then (-0.25, 0.5)
}};

namespace {

constexpr double pi = 3.14159265358979323846;

// How many numbers may follow a shape's name: with maxValues 0 the count is minValues plus any
// even number, so a polygon takes three or more x y pairs and a stroke a width and one or more
// pairs.
struct KindInfo {
    const char* name;
    ShapeKind kind;
    std::size_t minValues;
    std::size_t maxValues;  // 0: any number of pairs beyond the minimum
};

// As prepareShape reads them: rect two corners; circle centre and radius; ellipse centre, two
// semi-axes and an optional turn in degrees; star centre, even and odd corner radii, point count
// and an optional turn.
constexpr KindInfo kinds[] = {
    {"polygon", ShapeKind::polygon, 6, 0}, {"rect", ShapeKind::rect, 4, 4},
    {"circle", ShapeKind::circle, 3, 3},   {"ellipse", ShapeKind::ellipse, 4, 5},
    {"stroke", ShapeKind::stroke, 5, 0},   {"star", ShapeKind::star, 5, 6},
};

bool parseNumber(const std::string& word, double& value) {
    if (word.empty()) return false;
    char* end = nullptr;
    value = std::strtod(word.c_str(), &end);
    return end == word.c_str() + word.size() && std::isfinite(value);
}

// Projects the point onto the segment, clamps the projection to its ends and measures to it; a
// zero-length segment measures to its one point. For (2, 1) and (0, 0)-(4, 0), t is 0.5 and the
// distance 1.
double distanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double lengthSquared = dx * dx + dy * dy;
    double t = lengthSquared > 0 ? ((px - ax) * dx + (py - ay) * dy) / lengthSquared : 0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const double ex = px - (ax + t * dx), ey = py - (ay + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

// Even-odd test: each edge crossing the horizontal through y to the right of x flips the result.
// The strict > counts a vertex on that line once and skips horizontal edges, so yj - yi is never
// zero here.
bool polygonContains(const double* xy, std::size_t points, double x, double y) {
    bool inside = false;
    for (std::size_t i = 0, j = points - 1; i < points; j = i++) {
        const double xi = xy[2 * i], yi = xy[2 * i + 1], xj = xy[2 * j], yj = xy[2 * j + 1];
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
}

}  // namespace

// Appends each valid shape and one error per rejected line, going on after errors so a run reports
// them all; true only when this call added no error, though good lines' shapes are appended
// regardless.
bool parseMaskShapes(std::string_view text, std::string_view name, std::vector<MaskShape>& shapes,
                     std::vector<std::string>& errors) {
    const std::size_t errorsBefore = errors.size();
    bool mirrored = false;
    double mirrorX = 0;
    for (const SourceLine& line : readSourceLines(std::string(text), std::string(name))) {
        const std::string at = line.where + ": ";
        const std::vector<std::string>& w = line.words;

        // The mirror state set here is copied into each shape as it is made, so a later mirror
        // line changes only the shapes after it.
        if (w[0] == "mirror") {
            if (w.size() == 2 && w[1] == "off") {
                mirrored = false;
            } else if (w.size() == 2 && parseNumber(w[1], mirrorX)) {
                mirrored = true;
            } else {
                errors.push_back(at + "expected \"mirror <x>\" or \"mirror off\"");
            }
            continue;
        }
        if (w[0] != "draw" && w[0] != "erase") {
            errors.push_back(at + "unknown command \"" + w[0] + "\" (expected draw, erase or mirror)");
            continue;
        }
        if (w.size() < 2) {
            errors.push_back(at + "\"" + w[0] + "\" needs a shape");
            continue;
        }
        const KindInfo* info = nullptr;
        for (const KindInfo& k : kinds) {
            if (w[1] == k.name) info = &k;
        }
        if (!info) {
            errors.push_back(at + "unknown shape \"" + w[1] + "\"");
            continue;
        }
        MaskShape shape;
        shape.kind = info->kind;
        shape.erase = w[0] == "erase";
        shape.mirrored = mirrored;
        shape.mirrorX = mirrorX;
        bool numbersOk = true;
        for (std::size_t i = 2; i < w.size(); ++i) {
            double v = 0;
            if (!parseNumber(w[i], v)) {
                errors.push_back(at + "\"" + w[i] + "\" is not a number");
                numbersOk = false;
                break;
            }
            shape.values.push_back(v);
        }
        if (!numbersOk) continue;
        const std::size_t n = shape.values.size();
        // Example: a polygon with 8 values passes (6 plus one pair) and one with 7 fails; an
        // ellipse passes with 4 or 5.
        bool countOk = info->maxValues ? (n >= info->minValues && n <= info->maxValues)
                                       : (n >= info->minValues && (n - info->minValues) % 2 == 0);
        if (!countOk) {
            errors.push_back(at + std::string(info->name) + " has the wrong number of values (" +
                             std::to_string(n) + ")");
            continue;
        }
        const std::vector<double>& v = shape.values;
        bool valid = true;
        // Radii and semi-axes must be positive for the tests that divide by or compare with them,
        // and a star's point count a whole number from 2 to 64, since prepareShape makes twice
        // that many corners.
        switch (shape.kind) {
            case ShapeKind::circle: valid = v[2] > 0; break;
            case ShapeKind::ellipse: valid = v[2] > 0 && v[3] > 0; break;
            case ShapeKind::stroke: valid = v[0] > 0; break;
            case ShapeKind::star:
                valid = v[2] > 0 && v[3] > 0 && v[4] >= 2 && v[4] == std::floor(v[4]) && v[4] <= 64;
                break;
            default: break;
        }
        if (!valid) {
            errors.push_back(at + std::string(info->name) + " has a size that is not positive");
            continue;
        }
        shapes.push_back(std::move(shape));
    }
    return errors.size() == errorsBefore;
}

// Maps to picture-area coordinates: x 0 to 512 across normalised x -1 to 1, y 0 to 299 down
// normalised y 1 to -1. With maskSize 256, mask 2's pixel at column 0, row 0 gets ndcX -0.498 and
// ndcY 0.622, so x 128.5 and y 56.5.
void maskPixelCentre(const MaskPlacement& p, int column, int row, double& x, double& y) {
    // The quad runs from -w to w across and from 0.75 down to -0.75; the image's left column sits
    // at its left edge and its top row at its top edge.
    const double ndcX = p.centreX - p.halfWidth + (column + 0.5) * (2.0 * p.halfWidth / maskSize);
    const double ndcY = p.centreY + 0.75 - (row + 0.5) * (1.5 / maskSize);
    x = (ndcX + 1.0) * 256.0;
    y = (1.0 - ndcY) * 149.5;
}

namespace {

// A shape made ready for testing many points: what depends on the shape alone (the star's corners,
// the ellipse's turn) computed once, by the same expressions as before, and a box around the shape
// outside which no point can be inside it.
struct PreparedShape {
    const MaskShape* shape = nullptr;
    std::vector<double> corners;  // the star's polygon
    double cosAngle = 1.0, sinAngle = 0.0;  // the ellipse's
    double left = 0, right = 0, top = 0, bottom = 0;
};

// Points up to this far outside a shape's exact extent still get the exact test: the box only
// spares the tests that cannot succeed, whatever the rounding.
constexpr double boxMargin = 1.0;

// Grows the points' box on every side by grow (a radius or half a stroke's width) plus boxMargin.
// A circle at (10, 20) of radius 5 gets left 4, right 16, top 14, bottom 26.
void boxAround(PreparedShape* p, const double* xy, std::size_t points, double grow) {
    p->left = p->right = xy[0];
    p->top = p->bottom = xy[1];
    for (std::size_t i = 0; i < points; ++i) {
        p->left = std::fmin(p->left, xy[2 * i]);
        p->right = std::fmax(p->right, xy[2 * i]);
        p->top = std::fmin(p->top, xy[2 * i + 1]);
        p->bottom = std::fmax(p->bottom, xy[2 * i + 1]);
    }
    p->left -= grow + boxMargin;
    p->right += grow + boxMargin;
    p->top -= grow + boxMargin;
    p->bottom += grow + boxMargin;
}

PreparedShape prepareShape(const MaskShape& s) {
    PreparedShape p;
    p.shape = &s;
    const std::vector<double>& v = s.values;
    switch (s.kind) {
        case ShapeKind::polygon: boxAround(&p, v.data(), v.size() / 2, 0.0); break;
        case ShapeKind::rect: boxAround(&p, v.data(), 2, 0.0); break;
        case ShapeKind::circle: {
            const double centre[2] = {v[0], v[1]};
            boxAround(&p, centre, 1, v[2]);
            break;
        }
        case ShapeKind::ellipse: {
            const double angle = v.size() > 4 ? v[4] * pi / 180.0 : 0.0;
            p.cosAngle = std::cos(angle);
            p.sinAngle = std::sin(angle);
            const double centre[2] = {v[0], v[1]};
            boxAround(&p, centre, 1, std::fmax(v[2], v[3]));
            break;
        }
        case ShapeKind::stroke: boxAround(&p, v.data() + 1, (v.size() - 1) / 2, v[0] / 2); break;
        case ShapeKind::star: {
            // Corners alternate between the two radii, pi / points apart from the turn; x = sin
            // and y = -cos put angle 0 straight up, turning clockwise as y grows down. A 5-point
            // star without turn gets 10 corners, the first at (cx, cy - v[2]).
            const int points = static_cast<int>(v[4]);
            const double turn = (v.size() > 5 ? v[5] : 0.0) * pi / 180.0;
            for (int i = 0; i < 2 * points; ++i) {
                const double radius = i % 2 == 0 ? v[2] : v[3];
                const double a = turn + i * pi / points;
                p.corners.push_back(v[0] + radius * std::sin(a));
                p.corners.push_back(v[1] - radius * std::cos(a));
            }
            boxAround(&p, p.corners.data(), p.corners.size() / 2, 0.0);
            break;
        }
    }
    return p;
}

bool preparedContains(const PreparedShape& p, double x, double y) {
    if (x < p.left || x > p.right || y < p.top || y > p.bottom) return false;
    const MaskShape& s = *p.shape;
    const std::vector<double>& v = s.values;
    switch (s.kind) {
        case ShapeKind::polygon: return polygonContains(v.data(), v.size() / 2, x, y);
        case ShapeKind::rect:
            return x >= std::fmin(v[0], v[2]) && x <= std::fmax(v[0], v[2]) && y >= std::fmin(v[1], v[3]) &&
                   y <= std::fmax(v[1], v[3]);
        case ShapeKind::circle: {
            const double dx = x - v[0], dy = y - v[1];
            return dx * dx + dy * dy <= v[2] * v[2];
        }
        case ShapeKind::ellipse: {
            const double dx = x - v[0], dy = y - v[1];
            // Rotates the offset back by the ellipse's turn, so u runs along the semi-axis v[2]
            // and w along v[3].
            const double u = dx * p.cosAngle + dy * p.sinAngle;
            const double w = -dx * p.sinAngle + dy * p.cosAngle;
            return (u * u) / (v[2] * v[2]) + (w * w) / (v[3] * v[3]) <= 1.0;
        }
        case ShapeKind::stroke: {
            const std::size_t points = (v.size() - 1) / 2;
            for (std::size_t i = 0; i < points; ++i) {
                // Each point joins the next and the last pairs with itself, so a stroke of one
                // point (5 values) is a disc of diameter v[0].
                const std::size_t j = i + 1 < points ? i + 1 : i;
                if (distanceToSegment(x, y, v[1 + 2 * i], v[2 + 2 * i], v[1 + 2 * j], v[2 + 2 * j]) <= v[0] / 2)
                    return true;
            }
            return false;
        }
        case ShapeKind::star: return polygonContains(p.corners.data(), p.corners.size() / 2, x, y);
    }
    return false;
}

}  // namespace

// Prepares the shape afresh on each call, recomputing a star's corners per point; the mirror
// reflection is left to the caller.
bool shapeContains(const MaskShape& s, double x, double y) { return preparedContains(prepareShape(s), x, y); }

std::vector<std::uint8_t> rasteriseMask(const std::vector<MaskShape>& shapes, const MaskPlacement& placement) {
    std::vector<PreparedShape> prepared;
    prepared.reserve(shapes.size());
    // Reversed so that the first covering shape found, where the scan stops, is the last one in
    // the text.
    for (auto s = shapes.rbegin(); s != shapes.rend(); ++s) prepared.push_back(prepareShape(*s));
    std::vector<std::uint8_t> pixels(maskSize * maskSize, 1);
    for (int row = 0; row < maskSize; ++row) {
        for (int column = 0; column < maskSize; ++column) {
            double x = 0, y = 0;
            maskPixelCentre(placement, column, row, x, y);
            for (const PreparedShape& p : prepared) {
                const MaskShape& s = *p.shape;
                // Pixels no shape covers stay 1. A mirrored shape also covers the point reflected
                // across x = mirrorX: with mirrorX 256, x 100 is tested as 412 too.
                if (preparedContains(p, x, y) || (s.mirrored && preparedContains(p, 2 * s.mirrorX - x, y))) {
                    pixels[row * maskSize + column] = s.erase ? 1 : 0;
                    break;
                }
            }
        }
    }
    return pixels;
}

// A 256-entry palette makes index 0 black and every other index white. Rows go bottom row first
// and unpadded, which BMP's four-byte row alignment allows only while maskSize is a multiple of
// four.
std::vector<std::uint8_t> maskBmpFile(const std::vector<std::uint8_t>& pixels) {
    std::vector<std::uint8_t> file;
    file.reserve(maskFileSize);
    auto u16 = [&](unsigned v) {
        file.push_back(v & 0xFF);
        file.push_back((v >> 8) & 0xFF);
    };
    auto u32 = [&](unsigned v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    // File header.
    file.push_back('B');
    file.push_back('M');
    u32(maskFileSize);
    u32(0);
    u32(maskPixelOffset);
    // Information header.
    u32(40);
    u32(maskSize);
    u32(maskSize);  // positive height: rows bottom-up
    u16(1);
    u16(8);
    u32(0);  // uncompressed
    u32(maskSize * maskSize);
    u32(2835);  // 72 dpi
    u32(2835);
    u32(256);
    u32(0);
    // Colour table (blue, green, red, reserved).
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t v = i == 0 ? 0 : 255;
        file.insert(file.end(), {v, v, v, 0});
    }
    for (int row = maskSize - 1; row >= 0; --row) {
        file.insert(file.end(), pixels.begin() + row * maskSize, pixels.begin() + (row + 1) * maskSize);
    }
    return file;
}

// Empty, with messages added to errors, when the text has any error; index picks the placement and
// must be 0, 1 or 2.
std::vector<std::uint8_t> maskFileFromText(std::string_view text, std::string_view name, int index,
                                           std::vector<std::string>& errors) {
    std::vector<MaskShape> shapes;
    if (!parseMaskShapes(text, name, shapes, errors)) return {};
    return maskBmpFile(rasteriseMask(shapes, maskPlacements[static_cast<std::size_t>(index)]));
}

}  // namespace vandrix
