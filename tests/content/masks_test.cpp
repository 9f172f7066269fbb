// The picture masks: the embedded BMP files, where their silhouettes land on screen, and the
// shape descriptions. Writes a preview of each picture at full opacity to $VANDRIX_TEST_OUTPUT.
#include <gtest/gtest.h>
#include "png_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/masks.h"
#include "mask_shapes.h"
#include "overlay_view.h"

namespace vandrix::data {
extern const unsigned char pictureMaskFiles[];
extern const std::size_t pictureMaskFilesSize;
}  // namespace vandrix::data

namespace vandrix {
namespace {

unsigned read16(const unsigned char* p) { return p[0] | (p[1] << 8); }
unsigned read32(const unsigned char* p) { return read16(p) | (read16(p + 2) << 16); }

using content::PictureView;
using content::pictureViews;
const PictureView* const pictures = pictureViews;

int shownByte(const unsigned char* bmp, const PictureView& p, int x, int y) {
    return content::shownMaskByte(bmp, p, x, y);
}

// Is mask pixel (image column c, image row r from the top) inside the 512x299 picture area?
bool maskPixelVisible(const PictureView& p, int c, int r) {
    const double x = p.tx - p.w + (c + 0.5) * (2.0 * p.w / 256.0);
    const double y = p.ty + 0.75 - (r + 0.5) * (1.5 / 256.0);
    return x >= -1.0 && x < 1.0 && y > -1.0 && y <= 1.0;
}

// Image pixel (c, r) of a BMP file, r counted from the top.
int imagePixel(const unsigned char* bmp, int c, int r) { return bmp[pictureMaskPixelOffset + (255 - r) * 256 + c]; }

// ---- Format ----

TEST(PictureMasks, ThreeContiguousEightBitBmpFiles) {
    ASSERT_EQ(data::pictureMaskFilesSize, 3 * pictureMaskFileSize);
    for (int m = 1; m <= 3; ++m) {
        SCOPED_TRACE("mask " + std::to_string(m));
        const unsigned char* f = pictureMaskFile(m);
        ASSERT_EQ(f, data::pictureMaskFiles + (m - 1) * pictureMaskFileSize);
        EXPECT_EQ(f[0], 'B');
        EXPECT_EQ(f[1], 'M');
        EXPECT_EQ(read32(f + 2), pictureMaskFileSize);
        EXPECT_EQ(read32(f + 10), pictureMaskPixelOffset);
        EXPECT_EQ(read32(f + 14), 40u);              // information header size
        EXPECT_EQ(read32(f + 18), 256u);             // width
        EXPECT_EQ(read32(f + 22), 256u);             // height, positive: rows bottom-up
        EXPECT_EQ(read16(f + 26), 1u);               // planes
        EXPECT_EQ(read16(f + 28), 8u);               // bits per pixel
        EXPECT_EQ(read32(f + 30), 0u);               // uncompressed
        EXPECT_EQ(read32(f + 34), 65536u);           // pixel bytes
        EXPECT_EQ(read32(f + 46), 256u);             // colours in the table
        EXPECT_EQ(read32(f + 54), 0u);               // index 0 black
        EXPECT_EQ(read32(f + 58) & 0xFFFFFF, 0xFFFFFFu);  // index 1 white
        int zero = 0, one = 0;
        for (std::size_t i = 0; i < 65536; ++i) {
            const int v = f[pictureMaskPixelOffset + i];
            zero += v == 0;
            one += v == 1;
        }
        EXPECT_EQ(zero + one, 65536) << "pixels other than 0 and 1";
        EXPECT_GT(zero, 0);
        EXPECT_GT(one, 0);
    }
    EXPECT_EQ(pictureMaskFile(0), nullptr);
    EXPECT_EQ(pictureMaskFile(4), nullptr);
}

// ---- Placement ----

TEST(PictureMasks, SilhouettesLieInsideThePictureAreaAndFillAFairPart) {
    for (const PictureView& p : pictureViews) {
        SCOPED_TRACE("picture " + std::to_string(p.number));
        const unsigned char* bmp = pictureMaskFile(p.mask);
        int hidden = 0, visible = 0, silhouette = 0;
        for (int r = 0; r < 256; ++r) {
            for (int c = 0; c < 256; ++c) {
                const bool dark = imagePixel(bmp, c, r) == 0;
                if (!maskPixelVisible(p, c, r)) {
                    hidden += dark;
                } else {
                    ++visible;
                    silhouette += dark;
                }
            }
        }
        EXPECT_EQ(hidden, 0) << "silhouette pixels that the picture area clips away";
        const double share = static_cast<double>(silhouette) / visible;
        EXPECT_GT(share, 0.05);
        EXPECT_LT(share, 0.5);
    }
}

// A shape described at a place on screen appears there, upright and unmirrored, after the BMP's
// bottom-up rows and the overlay's reversed texels.
TEST(PictureMasks, DescribedPlacesLandThereOnScreen) {
    struct Case {
        int maskIndex;  // 0-based slot in maskPlacements
        const PictureView* picture;
        double x0, y0;  // top-left corner of an L shape, picture-area pixels
    };
    const Case cases[] = {
        {2, &pictures[0], 40, 30},   // mask 3, picture 1: near the visible area's top-left
        {0, &pictures[1], 100, 130}, // mask 1, picture 2
        {1, &pictures[2], 150, 70},  // mask 2, picture 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("picture " + std::to_string(c.picture->number));
        // An L: a 60x12 bar along the top and a 12x60 bar down the left side.
        char text[256];
        std::snprintf(text, sizeof text, "draw rect %g %g %g %g\ndraw rect %g %g %g %g\n", c.x0, c.y0, c.x0 + 60,
                      c.y0 + 12, c.x0, c.y0, c.x0 + 12, c.y0 + 60);
        std::vector<MaskShape> shapes;
        std::vector<std::string> errors;
        ASSERT_TRUE(parseMaskShapes(text, "l.txt", shapes, errors));
        const auto bmp = maskBmpFile(rasteriseMask(shapes, maskPlacements[c.maskIndex]));
        const int x0 = static_cast<int>(c.x0), y0 = static_cast<int>(c.y0);
        EXPECT_EQ(shownByte(bmp.data(), *c.picture, x0 + 50, y0 + 6), 0);   // end of the top bar
        EXPECT_EQ(shownByte(bmp.data(), *c.picture, x0 + 6, y0 + 50), 0);   // end of the side bar
        EXPECT_EQ(shownByte(bmp.data(), *c.picture, x0 + 40, y0 + 40), 1);  // inside the corner
        EXPECT_EQ(shownByte(bmp.data(), *c.picture, x0 - 6, y0 + 6), 1);    // left of it
        EXPECT_EQ(shownByte(bmp.data(), *c.picture, x0 + 6, y0 - 6), 1);    // above it
    }
}

// Renders each picture as the overlay shows it at full opacity (75 % black where the mask is 0)
// over plain sand, with the letterbox bars, and keeps the frames for viewing.
TEST(PictureMasks, PreviewFramesShowEachSilhouette) {
    const std::uint8_t sand[3] = {214, 186, 138};
    for (const PictureView& p : pictureViews) {
        const unsigned char* bmp = pictureMaskFile(p.mask);
        std::vector<std::uint8_t> rgb(512 * 384 * 3, 0);
        int darkened = 0;
        for (int y = 0; y < 299; ++y) {
            for (int x = 0; x < 512; ++x) {
                const bool dark = shownByte(bmp, p, x, y) == 0;
                darkened += dark;
                std::uint8_t* px = &rgb[((43 + y) * 512 + x) * 3];
                for (int i = 0; i < 3; ++i) px[i] = static_cast<std::uint8_t>(dark ? sand[i] * 0.25 + 0.5 : sand[i]);
            }
        }
        EXPECT_GT(darkened, 512 * 299 / 20) << "picture " << p.number;
        const std::string path = testing::testOutputPath("picture" + std::to_string(p.number) + "_preview.png");
        EXPECT_TRUE(testing::writePngRgb(path, rgb.data(), 512, 384)) << path;
    }
}

// The robot of picture 1 is the scene's robot: it stands on two tracks, not on legs, so just
// above the dune its silhouette is one dark run as wide as the tracks (legs leave a gap between
// the feet).
TEST(PictureMasks, TheRobotStandsOnItsTracks) {
    const PictureView& p = pictures[0];
    const unsigned char* bmp = pictureMaskFile(p.mask);
    const int y = 209;  // between the road wheels and the dune's top at y 212
    int run = 0, widest = 0;
    for (int x = 0; x < 448; ++x) {
        run = shownByte(bmp, p, x, y) == 0 ? run + 1 : 0;
        widest = std::max(widest, run);
    }
    EXPECT_GE(widest, 96) << "the widest dark run on row " << y;
    for (int x = 165; x <= 257; ++x) EXPECT_EQ(shownByte(bmp, p, x, y), 0) << "x " << x;
}

// ---- Shape descriptions ----

TEST(MaskShapes, MirrorRepeatsShapesReflected) {
    std::vector<MaskShape> shapes;
    std::vector<std::string> errors;
    ASSERT_TRUE(parseMaskShapes("mirror 256\ndraw circle 200 150 10\nmirror off\ndraw circle 256 200 5\n", "m.txt",
                                shapes, errors));
    const auto pixels = rasteriseMask(shapes, maskPlacements[1]);  // picture 3: x = 128 + column + 0.5
    auto at = [&](double x, double y) {
        const int c = static_cast<int>(x - 128), r = static_cast<int>((y - 56.0625) / (149.5 * 1.5 / 256));
        return pixels[r * 256 + c];
    };
    EXPECT_EQ(at(200, 150), 0);
    EXPECT_EQ(at(312, 150), 0);  // reflected about x = 256
    EXPECT_EQ(at(256, 150), 1);
    EXPECT_EQ(at(256, 200), 0);
    EXPECT_EQ(at(256 + 40, 200), 1);  // the second circle is not mirrored... and sits on the axis
}

TEST(MaskShapes, LaterCommandsPaintOverEarlierOnes) {
    std::vector<MaskShape> shapes;
    std::vector<std::string> errors;
    ASSERT_TRUE(parseMaskShapes("draw circle 256 168 40\nerase circle 256 168 20\ndraw circle 256 168 5\n", "p.txt",
                                shapes, errors));
    EXPECT_TRUE(shapeContains(shapes[0], 256 + 30, 168));
    const auto pixels = rasteriseMask(shapes, maskPlacements[1]);
    const int r = static_cast<int>((168 - 56.0625) / (149.5 * 1.5 / 256));
    EXPECT_EQ(pixels[r * 256 + 128], 0);       // centre: the last, small disc
    EXPECT_EQ(pixels[r * 256 + 128 + 12], 1);  // the erased ring
    EXPECT_EQ(pixels[r * 256 + 128 + 30], 0);  // the big disc
    EXPECT_EQ(pixels[r * 256 + 128 + 50], 1);  // outside everything
}

// Every shape tested at every pixel centre, each time from its description alone (the star's
// corners and the ellipse's turn worked out for each point): the plain reading of the shape
// language, against which the rasteriser, which prepares each shape once and skips it where it
// cannot reach, must give the same bytes.
namespace direct {

constexpr double pi = 3.14159265358979323846;

bool inPolygon(const std::vector<double>& xy, double x, double y) {
    bool inside = false;
    const std::size_t points = xy.size() / 2;
    for (std::size_t i = 0, j = points - 1; i < points; j = i++) {
        const double xi = xy[2 * i], yi = xy[2 * i + 1], xj = xy[2 * j], yj = xy[2 * j + 1];
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
}

bool contains(const MaskShape& s, double x, double y) {
    const std::vector<double>& v = s.values;
    switch (s.kind) {
        case ShapeKind::polygon: return inPolygon(v, x, y);
        case ShapeKind::rect:
            return x >= std::fmin(v[0], v[2]) && x <= std::fmax(v[0], v[2]) && y >= std::fmin(v[1], v[3]) &&
                   y <= std::fmax(v[1], v[3]);
        case ShapeKind::circle: {
            const double dx = x - v[0], dy = y - v[1];
            return dx * dx + dy * dy <= v[2] * v[2];
        }
        case ShapeKind::ellipse: {
            const double angle = v.size() > 4 ? v[4] * pi / 180.0 : 0.0;
            const double dx = x - v[0], dy = y - v[1];
            const double u = dx * std::cos(angle) + dy * std::sin(angle);
            const double w = -dx * std::sin(angle) + dy * std::cos(angle);
            return (u * u) / (v[2] * v[2]) + (w * w) / (v[3] * v[3]) <= 1.0;
        }
        case ShapeKind::stroke: {
            const std::size_t points = (v.size() - 1) / 2;
            for (std::size_t i = 0; i < points; ++i) {
                const std::size_t j = i + 1 < points ? i + 1 : i;
                const double ax = v[1 + 2 * i], ay = v[2 + 2 * i], bx = v[1 + 2 * j], by = v[2 + 2 * j];
                const double dx = bx - ax, dy = by - ay;
                const double lengthSquared = dx * dx + dy * dy;
                double t = lengthSquared > 0 ? ((x - ax) * dx + (y - ay) * dy) / lengthSquared : 0;
                t = t < 0 ? 0 : (t > 1 ? 1 : t);
                const double ex = x - (ax + t * dx), ey = y - (ay + t * dy);
                if (std::sqrt(ex * ex + ey * ey) <= v[0] / 2) return true;
            }
            return false;
        }
        case ShapeKind::star: {
            const int points = static_cast<int>(v[4]);
            const double turn = (v.size() > 5 ? v[5] : 0.0) * pi / 180.0;
            std::vector<double> xy;
            for (int i = 0; i < 2 * points; ++i) {
                const double radius = i % 2 == 0 ? v[2] : v[3];
                const double a = turn + i * pi / points;
                xy.push_back(v[0] + radius * std::sin(a));
                xy.push_back(v[1] - radius * std::cos(a));
            }
            return inPolygon(xy, x, y);
        }
    }
    return false;
}

std::vector<std::uint8_t> rasterise(const std::vector<MaskShape>& shapes, const MaskPlacement& placement) {
    std::vector<std::uint8_t> pixels(maskSize * maskSize, 1);
    for (int row = 0; row < maskSize; ++row)
        for (int column = 0; column < maskSize; ++column) {
            double x = 0, y = 0;
            maskPixelCentre(placement, column, row, x, y);
            for (auto s = shapes.rbegin(); s != shapes.rend(); ++s) {
                if (contains(*s, x, y) || (s->mirrored && contains(*s, 2 * s->mirrorX - x, y))) {
                    pixels[row * maskSize + column] = s->erase ? 1 : 0;
                    break;
                }
            }
        }
    return pixels;
}

}  // namespace direct

TEST(MaskShapes, RasterisedAsEveryShapeTestedAtEveryPixel) {
    struct Case {
        std::string name;
        std::string text;
    };
    std::vector<Case> cases;
    for (const char* file : {"vehicle.txt", "medal.txt", "robot.txt"}) {
        std::ifstream in(std::string(VANDRIX_MASK_SOURCES) + "/" + file, std::ios::binary);
        ASSERT_TRUE(in) << file;
        cases.push_back({file, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
    }
    cases.push_back({"every kind, turned and mirrored, over one another",
                     "mirror 250\n"
                     "draw ellipse 200 150 60 25 33\n"
                     "erase ellipse 180 140 20 8 -71.5\n"
                     "draw star 300 120 50 20 7 12.5\n"
                     "erase star 300 120 12 30 3\n"
                     "mirror off\n"
                     "draw stroke 7 130 60 180 220 330 200 330 200\n"
                     "draw polygon 140 240 380 250 260 80 250 270 150 90\n"
                     "erase rect 370 280 240 150\n"
                     "draw circle 256 150 0.3\n"
                     "draw ellipse 256 100 0.2 40 90\n"});
    cases.push_back({"shapes reaching far outside the picture",
                     "draw circle -400 150 600\n"
                     "erase star 256 150 900 300 5 1\n"
                     "draw stroke 40 -1000 -1000 2000 2000\n"
                     "mirror 0\n"
                     "draw rect 1e6 -1e6 1000 10\n"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<MaskShape> shapes;
        std::vector<std::string> errors;
        ASSERT_TRUE(parseMaskShapes(c.text, c.name, shapes, errors)) << (errors.empty() ? "" : errors[0]);
        for (std::size_t m = 0; m < maskPlacements.size(); ++m) {
            const std::vector<std::uint8_t> expected = direct::rasterise(shapes, maskPlacements[m]);
            EXPECT_EQ(rasteriseMask(shapes, maskPlacements[m]), expected) << "placement " << m;
            int silhouette = 0;
            for (const std::uint8_t p : expected) silhouette += p == 0;
            EXPECT_GT(silhouette, 0) << "placement " << m << " shows nothing of the shapes";
        }
    }
}

TEST(MaskShapes, FaultyLinesAreReportedWithTheirLineNumber) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"draw blob 1 2 3", "t.txt:1: unknown shape \"blob\""},
        {"# fine\nfill circle 1 2 3", "t.txt:2: unknown command \"fill\" (expected draw, erase or mirror)"},
        {"draw circle 1 2", "t.txt:1: circle has the wrong number of values (2)"},
        {"draw polygon 1 2 3 4 5 6 7", "t.txt:1: polygon has the wrong number of values (7)"},
        {"draw polygon 1 2 3 4", "t.txt:1: polygon has the wrong number of values (4)"},
        {"draw stroke 3 1 2", "t.txt:1: stroke has the wrong number of values (3)"},
        {"erase circle 1 2 x", "t.txt:1: \"x\" is not a number"},
        {"draw circle 1 2 -3", "t.txt:1: circle has a size that is not positive"},
        {"draw star 0 0 10 5 2.5", "t.txt:1: star has a size that is not positive"},
        {"mirror", "t.txt:1: expected \"mirror <x>\" or \"mirror off\""},
        {"draw", "t.txt:1: \"draw\" needs a shape"},
    };
    for (const Case& c : cases) {
        std::vector<MaskShape> shapes;
        std::vector<std::string> errors;
        EXPECT_FALSE(parseMaskShapes(c.text, "t.txt", shapes, errors)) << c.text;
        ASSERT_EQ(errors.size(), 1u) << c.text;
        EXPECT_EQ(errors.front(), c.expected);
    }
}

}  // namespace
}  // namespace vandrix
