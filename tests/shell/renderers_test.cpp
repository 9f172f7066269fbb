// The shader renderer against the fixed one: every second of the timeline at 512x384 on an
// OpenGL 3.3 core and an OpenGL ES 3.0 context, each renderer drawing into a framebuffer object of
// the same format, and the same frame drawn larger. Frames go to $VANDRIX_TEST_OUTPUT as PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gl_offscreen.h"
#include "png_writer.h"
#include "scene/link.h"
#include "scene/loader.h"
#include "shell/demo.h"
#include "shell/frame_shader.h"

namespace vandrix {
namespace {

using testing::GlKind;
using testing::OffscreenGl;

constexpr int W = 512;
constexpr int H = 384;

// How far two frames are apart: the mean absolute difference of the RGB channels, and the
// largest channel difference of a pixel at the 99.9th percentile of the pixels.
struct Difference {
    double mean = 0.0;
    int p999 = 0;
    int largest = 0;
};

Difference compare(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    Difference d;
    std::vector<int> perPixel(a.size() / 4);
    long long total = 0;
    for (std::size_t i = 0; i < perPixel.size(); ++i) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
            const int diff = std::abs(static_cast<int>(a[4 * i + c]) - static_cast<int>(b[4 * i + c]));
            total += diff;
            worst = std::max(worst, diff);
        }
        perPixel[i] = worst;
    }
    d.mean = static_cast<double>(total) / static_cast<double>(perPixel.size() * 3);
    std::sort(perPixel.begin(), perPixel.end());
    d.p999 = perPixel[perPixel.size() * 999 / 1000];
    d.largest = perPixel.back();
    return d;
}

// The fixed frame, the shader frame and their difference (times eight) side by side.
void saveSideBySide(const std::string& name, const std::vector<std::uint8_t>& left,
                    const std::vector<std::uint8_t>& right, int w, int h) {
    const std::size_t row = static_cast<std::size_t>(w) * 4;
    std::vector<std::uint8_t> all(row * 3 * h);
    for (int y = 0; y < h; ++y) {
        const std::size_t from = static_cast<std::size_t>(y) * row;
        std::uint8_t* to = &all[static_cast<std::size_t>(y) * row * 3];
        std::copy_n(&left[from], row, to);
        std::copy_n(&right[from], row, to + row);
        for (std::size_t i = 0; i < row; ++i) {
            const int diff = std::abs(static_cast<int>(left[from + i]) - static_cast<int>(right[from + i])) * 8;
            to[2 * row + i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(std::min(diff, 255));
        }
    }
    EXPECT_TRUE(testing::writePng(testing::testOutputPath(name), all.data(), w * 3, h)) << name;
}

// The fixed renderer in a compatibility context, with the demo's content, drawing whole frames.
class FixedFrames {
public:
    bool open() {
        if (!testing::openOffscreenGl(&gl_, GlKind::compatibility, W, H)) return false;
        state_.renderer = findFrameRenderer("fixed");
        state_.fallBack = false;
        return createDemoContent(&state_);
    }
    void close() {
        if (gl_.context == nullptr) return;
        testing::useOffscreenGl(&gl_);
        freeDemoContent(&state_);
        testing::closeOffscreenGl(&gl_);
    }
    std::vector<std::uint8_t> draw(float t) {
        testing::useOffscreenGl(&gl_);
        drawFrame(&state_, t);
        return testing::readOffscreenGl(&gl_);
    }

private:
    OffscreenGl gl_;
    DemoState state_;
};

// The shader renderer in a context of the given kind, with a scene of its own.
class ShaderFrames {
public:
    bool open(GlKind kind, int width, int height, int samples = 0) {
        if (!testing::openOffscreenGl(&gl_, kind, width, height, samples)) return false;
        scene_ = loadScene("test.dmp");
        layout_ = frameLayout(width, height);
        return openFrame(&frame_, findFrameRenderer("shader"), &scene_, FrameRequest{width, height}, false);
    }
    void close() {
        if (gl_.context == nullptr) return;
        testing::useOffscreenGl(&gl_);
        closeFrame(&frame_);
        freeScene(&scene_);
        testing::closeOffscreenGl(&gl_);
    }
    std::vector<std::uint8_t> draw(float t) {
        testing::useOffscreenGl(&gl_);
        drawFrameWith(frame_, &scene_, t);
        return testing::readOffscreenGl(&gl_);
    }
    // The frame asked for at a scale, drawn, presented, and read back as the window shows it.
    std::vector<std::uint8_t> drawAt(const FrameRequest& request, float t) {
        testing::useOffscreenGl(&gl_);
        frame_.renderer->resize(frame_.drawing, request);
        drawFrameWith(frame_, &scene_, t);
        frame_.renderer->present(frame_.drawing);
        return testing::readOffscreenGl(&gl_);
    }
    // The frame's own pixels, as capture reads them.
    std::vector<std::uint8_t> pixels(int width, int height) {
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
        frame_.renderer->readPixels(frame_.drawing, rgba.data());
        return rgba;
    }
    bool openOffscreen(GlKind kind, int width, int height) {
        if (!testing::openOffscreenGl(&gl_, kind, width, height)) return false;
        scene_ = loadScene("test.dmp");
        layout_ = frameLayout(width, height);
        return openFrame(&frame_, findFrameRenderer("shader"), &scene_, FrameRequest{width, height, true, 0}, false);
    }
    const FrameLayout& layout() const { return layout_; }

private:
    OffscreenGl gl_;
    Scene scene_{};
    Frame frame_;
    FrameLayout layout_;
};

// Both renderers draw into framebuffer objects of one format, so what is compared is the renderers
// alone: on llvmpipe no channel of any pixel differs by more than 1 at any second (the test prints
// its figures; every quarter second agrees as well). A window's own framebuffer (or OSMesa's) is
// rasterised differently from a framebuffer object, and there single pixels on polygon edges may
// differ whichever renderer draws: this test does not compare across kinds of framebuffer.
constexpr double meanTolerance = 0.05;
constexpr int p999Tolerance = 1;
constexpr int largestTolerance = 1;

struct ContextCase {
    GlKind kind;
    const char* file;
};

TEST(RendererAgreement, ShaderFramesMatchTheFixedOnesAtEverySecond) {
    const ContextCase cases[] = {{GlKind::core33, "core33"}, {GlKind::es30, "es30"}};
    FixedFrames fixed;
    ASSERT_TRUE(fixed.open());
    std::vector<std::vector<std::uint8_t>> reference;
    for (int second = 0; second <= 224; ++second) reference.push_back(fixed.draw(static_cast<float>(second)));
    fixed.close();

    for (const ContextCase& c : cases) {
        SCOPED_TRACE(testing::glKindName(c.kind));
        ShaderFrames shader;
        ASSERT_TRUE(shader.open(c.kind, W, H));
        Difference worst;
        int worstSecond = 0;
        for (int second = 0; second <= 224; ++second) {
            const std::vector<std::uint8_t> frame = shader.draw(static_cast<float>(second));
            const Difference d = compare(reference[second], frame);
            EXPECT_LE(d.mean, meanTolerance) << "at " << second << " s";
            EXPECT_LE(d.p999, p999Tolerance) << "at " << second << " s";
            EXPECT_LE(d.largest, largestTolerance) << "at " << second << " s";
            if (d.mean > worst.mean) {
                worst.mean = d.mean;
                worstSecond = second;
            }
            worst.p999 = std::max(worst.p999, d.p999);
            worst.largest = std::max(worst.largest, d.largest);
            if (second % 30 == 10 || second == 200 || second == 220 || d.p999 > p999Tolerance) {
                saveSideBySide(std::string("agreement_") + c.file + "_" + std::to_string(second) + ".png",
                               reference[second], frame, W, H);
            }
        }
        std::printf("%s: worst mean difference %.5f at %d s, worst 99.9th percentile %d, largest %d\n",
                    testing::glKindName(c.kind), worst.mean, worstSecond, worst.p999, worst.largest);
        shader.close();
    }
}

// Multisampling changes a frame only at edges: where the single-sampled frame is flat (a pixel and
// its eight neighbours alike), the multisampled one shows the same colour, give or take a level.
// Counted row by row over the silhouettes, at the demo's size and at 1920x1080: a row of a picture
// blended twice shows as a dark seam across it.
TEST(Multisampling, ChangesOnlyTheEdgesOfThePictures) {
    struct Size {
        int width, height;
    };
    for (const Size size : {Size{W, H}, Size{1920, 1080}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        ShaderFrames single;
        ASSERT_TRUE(single.open(GlKind::core33, size.width, size.height));
        ShaderFrames multi;
        ASSERT_TRUE(multi.open(GlKind::core33, size.width, size.height, 4));
        const int w = size.width;
        for (float t : {202.0f, 210.0f, 218.0f}) {
            SCOPED_TRACE(t);
            const std::vector<std::uint8_t> a = single.draw(t);
            const std::vector<std::uint8_t> b = multi.draw(t);
            auto pixel = [&](const std::vector<std::uint8_t>& f, int x, int y) {
                return &f[(static_cast<std::size_t>(y) * w + x) * 4];
            };
            int worstRow = 0, worstCount = 0;
            for (int y = 1; y + 1 < size.height; ++y) {
                int count = 0;
                for (int x = 1; x + 1 < w; ++x) {
                    const std::uint8_t* p = pixel(a, x, y);
                    bool flat = true;
                    for (int dy = -1; dy <= 1 && flat; ++dy)
                        for (int dx = -1; dx <= 1 && flat; ++dx) flat = std::equal(p, p + 3, pixel(a, x + dx, y + dy));
                    if (!flat) continue;
                    const std::uint8_t* q = pixel(b, x, y);
                    for (int c = 0; c < 3; ++c) {
                        if (std::abs(p[c] - q[c]) > 2) {
                            ++count;
                            break;
                        }
                    }
                }
                if (count > worstCount) {
                    worstCount = count;
                    worstRow = y;
                }
            }
            std::printf("%dx%d at %.0f s: at most %d flat pixels of a row changed by multisampling (row %d)\n",
                        size.width, size.height, t, worstCount, worstRow);
            EXPECT_LE(worstCount, w / 32) << "row " << worstRow << " (from the bottom) changed across the frame";
            if (t == 202.0f) {
                saveSideBySide("multisampling_" + std::to_string(w) + ".png", a, b, w, size.height);
            }
        }
        multi.close();
        single.close();
    }
}

TEST(FrameLayout, PictureAreaKeepsItsShapeAndIsCentred) {
    struct Case {
        int width, height;
        PixelRect area;
    };
    const Case cases[] = {
        {512, 384, {0, 42, 512, 299}},       // the demo's own frame
        {1024, 768, {0, 85, 1024, 598}},     // twice as large
        {1920, 1080, {35, 0, 1849, 1080}},   // wider than the area: bars at the sides
        {512, 600, {0, 150, 512, 299}},      // taller: bars above and below
        {3840, 2160, {70, 0, 3699, 2160}},
    };
    for (const Case& c : cases) {
        const FrameLayout l = frameLayout(c.width, c.height);
        EXPECT_EQ(l.area.x, c.area.x) << c.width << "x" << c.height;
        EXPECT_EQ(l.area.y, c.area.y) << c.width << "x" << c.height;
        EXPECT_EQ(l.area.width, c.area.width) << c.width << "x" << c.height;
        EXPECT_EQ(l.area.height, c.area.height) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(l.scale, static_cast<float>(c.area.height) / 299.0f);
    }
}

// The picture area of a large frame, averaged down to 512x299, shows what the 512x384 frame shows;
// everything outside the area is black.
TEST(LargeFrame, ShowsTheSmallFrameSharperWithBarsAround) {
    constexpr int bigW = 1920, bigH = 1080;
    ShaderFrames small;
    ASSERT_TRUE(small.open(GlKind::core33, W, H));
    ShaderFrames big;
    ASSERT_TRUE(big.open(GlKind::core33, bigW, bigH, 4));
    const PixelRect area = big.layout().area;
    for (float t : {10.5f, 26.0f, 100.0f, 204.0f, 221.0f}) {
        SCOPED_TRACE(t);
        const std::vector<std::uint8_t> a = small.draw(t);
        const std::vector<std::uint8_t> b = big.draw(t);
        if (t == 26.0f) {
            EXPECT_TRUE(testing::writePng(testing::testOutputPath("large_frame_1920x1080.png"), b.data(), bigW, bigH));
            EXPECT_TRUE(testing::writePng(testing::testOutputPath("large_frame_512x384.png"), a.data(), W, H));
        }
        int outsideNotBlack = 0;
        for (int y = 0; y < bigH; ++y)
            for (int x = 0; x < bigW; ++x) {
                if (x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height) continue;
                const std::uint8_t* p = &b[(static_cast<std::size_t>(y) * bigW + x) * 4];
                if (p[0] || p[1] || p[2]) ++outsideNotBlack;
            }
        EXPECT_EQ(outsideNotBlack, 0);
        // Each small-frame pixel against the mean of the large pixels it covers.
        double total = 0.0;
        for (int y = 0; y < 299; ++y)
            for (int x = 0; x < W; ++x) {
                const int x0 = area.x + x * area.width / W, x1 = area.x + (x + 1) * area.width / W;
                const int y0 = area.y + y * area.height / 299, y1 = area.y + (y + 1) * area.height / 299;
                for (int c = 0; c < 3; ++c) {
                    double sum = 0.0;
                    for (int yy = y0; yy < y1; ++yy)
                        for (int xx = x0; xx < x1; ++xx) sum += b[(static_cast<std::size_t>(yy) * bigW + xx) * 4 + c];
                    const double mean = sum / ((x1 - x0) * (y1 - y0));
                    total += std::abs(mean - a[(static_cast<std::size_t>(y + 42) * W + x) * 4 + c]);
                }
            }
        const double meanDifference = total / (W * 299 * 3);
        std::printf("t = %.1f: 1920x1080 averaged down differs from 512x384 by %.2f on average\n", t, meanDifference);
        EXPECT_LT(meanDifference, 6.0);
    }
    big.close();
    small.close();
}

// The live demo's adaptive resolution: a frame asked for at a lower scale is drawn smaller and
// shown stretched over the whole frame, near the frame drawn at full size, bars black; back at
// scale 1 it is the full frame again to the byte. A frame drawn offscreen (capture) ignores the
// scale: the same bytes at any.
TEST(AdaptiveResolution, ScaledFramesStretchOverTheWindowAndNeverChangeACapture) {
    constexpr int bigW = 1280, bigH = 720;
    ShaderFrames live;
    ASSERT_TRUE(live.open(GlKind::core33, bigW, bigH));
    const PixelRect area = live.layout().area;
    for (float t : {26.0f, 102.0f, 152.5f}) {
        SCOPED_TRACE(t);
        const std::vector<std::uint8_t> full = live.drawAt(FrameRequest{bigW, bigH}, t);
        for (float scale : {0.85f, 0.5f}) {
            SCOPED_TRACE(scale);
            const std::vector<std::uint8_t> scaled = live.drawAt(FrameRequest{bigW, bigH, false, 0, scale}, t);
            if (t == 102.0f && scale == 0.5f) {
                saveSideBySide("adaptive_resolution_half.png", full, scaled, bigW, bigH);
            }
            const Difference d = compare(full, scaled);
            std::printf("t = %.1f, scale %.2f: mean difference %.2f\n", t, scale, d.mean);
            EXPECT_GT(d.mean, 0.0) << "not drawn at the lower scale";
            EXPECT_LT(d.mean, 2.0);
            int barsNotBlack = 0;
            for (int y = 0; y < bigH; ++y)
                for (int x = 0; x < bigW; ++x) {
                    // The stretched area's edge may blend into the bars' first two pixels.
                    if (x >= area.x - 2 && x < area.x + area.width + 2) continue;
                    const std::uint8_t* p = &scaled[(static_cast<std::size_t>(y) * bigW + x) * 4];
                    if (p[0] || p[1] || p[2]) ++barsNotBlack;
                }
            EXPECT_EQ(barsNotBlack, 0);
        }
        EXPECT_EQ(live.drawAt(FrameRequest{bigW, bigH}, t), full) << "back at full size";
    }
    live.close();

    ShaderFrames capture;
    ASSERT_TRUE(capture.openOffscreen(GlKind::core33, bigW, bigH));
    for (float t : {26.0f, 102.0f}) {
        capture.drawAt(FrameRequest{bigW, bigH, true, 0}, t);
        const std::vector<std::uint8_t> full = capture.pixels(bigW, bigH);
        capture.drawAt(FrameRequest{bigW, bigH, true, 0, 0.5f}, t);
        EXPECT_EQ(capture.pixels(bigW, bigH), full) << "t = " << t;
    }
    capture.close();
}

}  // namespace
}  // namespace vandrix
