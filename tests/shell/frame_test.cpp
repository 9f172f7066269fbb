// Offline renders: what a viewer sees in the letterbox, the scene, the captions, the pictures and
// the fade. Frames are saved as PNG under $VANDRIX_TEST_OUTPUT.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/display.h"
#include "platform/gl.h"
#include "platform/offline/display_offline.h"
#include "png_writer.h"
#include "render/render_gl.h"
#include "scene/update.h"
#include "demo_fixture.h"

namespace vandrix {
namespace {

constexpr int W = displayWidth;
constexpr int H = displayHeight;

struct Rgb {
    int r, g, b;
};

// One offline context and the demo's content for the whole test program.
class OfflineFrame : public DemoFixture {
protected:

    static Rgb pixel(int x, int y) {
        glFinish();
        const std::uint8_t* p = offlineFramePixels() + (static_cast<std::size_t>(y) * W + x) * 4;
        return {p[0], p[1], p[2]};
    }
    static void save(const char* name) {
        glFinish();
        EXPECT_TRUE(testing::writePng(testing::testOutputPath(name), offlineFramePixels(), W, H)) << name;
    }
    // Pixels in rows y0..y1 and columns x0..x1 (inclusive) for which pred holds.
    template <typename Pred>
    static int count(int x0, int y0, int x1, int y1, Pred pred) {
        glFinish();
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const std::uint8_t* p = offlineFramePixels() + (static_cast<std::size_t>(y) * W + x) * 4;
                if (pred(Rgb{p[0], p[1], p[2]})) ++n;
            }
        return n;
    }
    static bool isBlack(Rgb c) { return c.r == 0 && c.g == 0 && c.b == 0; }

    // The state the driver sets before the captions, over a black picture area.
    static void captionStage(float t) {
        glViewport(0, 0, W, H);
        clearFrame(0.0f, 0.0f, 0.0f);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glEnable(GL_BLEND);
        glDisable(GL_LIGHTING);
        glViewport(0, pictureAreaY, 512, pictureAreaHeight);
        state.font.time = t;
        drawCaptions(&state.font);
        glDisable(GL_BLEND);
        glEnable(GL_LIGHTING);
    }

    // Window row of the baseline of caption row r.
    static int baseline(int row) {
        const double y = 1.0 - (row + 1) / 9.0;
        return static_cast<int>(pictureAreaY + (y + 1.0) * 0.5 * pictureAreaHeight);
    }
    // Lit caption pixels in the band of a caption row, between columns x0 and x1.
    static int textPixels(int row, int x0 = 0, int x1 = W - 1) {
        const int b = baseline(row);
        return count(x0, b - 6, x1, b + 16, [](Rgb c) { return c.r > 40; });
    }
};

TEST_F(OfflineFrame, LetterboxBarsAreBlackAndThePictureAreaShowsTheScene) {
    for (float t : {5.0f, 60.0f, 152.5f, 215.0f}) {
        drawFrame(&state, t);
        char name[64];
        std::snprintf(name, sizeof name, "frame_%06.2f.png", static_cast<double>(t));
        save(name);
        EXPECT_EQ(count(0, 0, W - 1, 41, isBlack), W * 42) << "lower bar at t = " << t;
        EXPECT_EQ(count(0, 341, W - 1, H - 1, isBlack), W * 43) << "upper bar at t = " << t;
        // The picture area begins at row 42 and ends at row 340: neither edge row is all black.
        EXPECT_LT(count(0, 42, W - 1, 42, isBlack), W) << t;
        EXPECT_LT(count(0, 340, W - 1, 340, isBlack), W) << t;
    }
}

TEST_F(OfflineFrame, SceneShowsBackgroundAndLitGeometry) {
    drawFrame(&state, 60.0f);
    const float* bg = state.scene.background;
    const Rgb background{static_cast<int>(std::lround(bg[0] * 255)), static_cast<int>(std::lround(bg[1] * 255)),
                         static_cast<int>(std::lround(bg[2] * 255))};
    auto near = [](Rgb a, Rgb b) { return std::abs(a.r - b.r) <= 3 && std::abs(a.g - b.g) <= 3 && std::abs(a.b - b.b) <= 3; };
    const int area = W * pictureAreaHeight;
    const int backgroundPixels = count(0, 42, W - 1, 340, [&](Rgb c) { return near(c, background); });
    const int otherPixels = count(0, 42, W - 1, 340, [&](Rgb c) { return !near(c, background) && !isBlack(c); });
    EXPECT_GT(backgroundPixels, area / 50) << "no sky or fog of the background colour";
    EXPECT_GT(otherPixels, area / 20) << "no geometry in the picture area";
    // Lit geometry is not all one colour: the light makes faces differ.
    std::vector<int> shades(256, 0);
    count(0, 42, W - 1, 340, [&](Rgb c) {
        if (!near(c, background)) ++shades[static_cast<std::size_t>(c.g)];
        return false;
    });
    int distinct = 0;
    for (int s : shades) distinct += s > 20 ? 1 : 0;
    EXPECT_GT(distinct, 5);
}

TEST_F(OfflineFrame, CaptionIsDrawnInItsRowAndWindowOnly) {
    captionStage(8.99f);
    EXPECT_EQ(count(0, 0, W - 1, H - 1, [](Rgb c) { return c.r > 0; }), 0) << "no caption before 9 s";

    captionStage(10.0f);  // entry 1 (row 16) at its peak, entry 2 (row 14) starting at 0
    EXPECT_GT(textPixels(16), 50);
    EXPECT_EQ(textPixels(14), 0);
    int peak = 0;
    count(0, 0, W - 1, H - 1, [&](Rgb c) {
        peak = std::max(peak, c.r);
        return false;
    });
    EXPECT_NEAR(peak, 191, 2) << "white at 75 % over black";

    captionStage(10.5f);  // entry 1 falling, entry 2 rising
    save("captions_010.50.png");
    EXPECT_GT(textPixels(16), 50);
    EXPECT_GT(textPixels(14), 20);
    // Nothing outside the two rows' bands.
    const int inBands = textPixels(16) + textPixels(14);
    EXPECT_EQ(count(0, 0, W - 1, H - 1, [](Rgb c) { return c.r > 40; }), inBands);
    // The row-only kind starts at the left edge.
    EXPECT_GT(textPixels(16, 0, 12), 0);

    captionStage(11.0f);  // entry 1 has ended, entry 2 goes on
    EXPECT_EQ(textPixels(16), 0);
    EXPECT_GT(textPixels(14), 20);
}

TEST_F(OfflineFrame, ColumnCaptionSitsRightOfTheRowCaptionOnTheSameRow) {
    captionStage(25.5f);  // entries 9 (row 14, left edge) and 10 (row 14, column 42)
    save("captions_025.50.png");
    const int column42 = static_cast<int>(42.0 / 72.0 * W);
    EXPECT_GT(textPixels(14, 0, 100), 20);
    EXPECT_GT(textPixels(14, column42, W - 1), 20);
    EXPECT_EQ(textPixels(14, column42 - 40, column42 - 2), 0) << "gap between the two lines";
}

TEST_F(OfflineFrame, PolishLettersHaveGlyphs) {
    // Each of the bytes of Polish letters draws something and moves the raster position on.
    const unsigned char letters[] = {0xA5, 0xB9, 0xC6, 0xE6, 0xCA, 0xEA, 0xA3, 0xB3, 0xD1, 0xF1,
                                     0xD3, 0xF3, 0x8C, 0x9C, 0x8F, 0x9F, 0xAF, 0xBF};
    for (unsigned char letter : letters) {
        const char text[2] = {static_cast<char>(letter), 0};
        glViewport(0, 0, W, H);
        clearFrame(0.0f, 0.0f, 0.0f);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glDisable(GL_LIGHTING);
        CaptionFont font = state.font;
        font.time = 1.0f;
        drawCaption(&font, 8, 0.0f, 3.0f, text);
        GLfloat raster[4];
        glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
        glEnable(GL_LIGHTING);
        EXPECT_GT(count(0, 0, W - 1, H - 1, [](Rgb c) { return c.r > 40; }), 10) << int(letter);
        EXPECT_GT(raster[0], 3.0f) << "no advance for code " << int(letter);
    }
}

// A synthetic mask whose top-left quarter (as the image is seen) is black and the rest white.
std::vector<std::uint8_t> quarterMask() {
    std::vector<std::uint8_t> pixels(pictureSize * pictureSize, 1);
    for (int y = 0; y < 128; ++y)        // image rows from the top
        for (int x = 0; x < 128; ++x)    // columns from the left
            pixels[static_cast<std::size_t>(255 - y) * pictureSize + x] = 0;  // BMP rows bottom-up
    return pixels;
}

TEST_F(OfflineFrame, PictureIsUprightInItsWindowAndFadesInAndOut) {
    PictureOverlay overlay = state.pictures;
    std::vector<std::uint8_t> texels(pictureTexelBytes);
    const std::vector<std::uint8_t> mask = quarterMask();
    maskToTexels(mask.data(), texels.data());
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    overlay.texture[0] = texture;  // picture 2 shows texture 1

    auto drawOverWhite = [&](float t) {
        glViewport(0, 0, W, H);
        clearFrame(1.0f, 1.0f, 1.0f);
        glViewport(0, pictureAreaY, 512, pictureAreaHeight);
        overlay.time = t;
        drawPicture(&overlay, 2, 206.0f, 214.0f);
    };

    drawOverWhite(210.0f);  // plateau
    save("picture2_quarter_210.png");
    // Picture 2 spans x -0.75..0.75 (columns 64..447) and y -1.25..0.25 (rows 42..228); its
    // top-left quarter is x -0.75..0, y -0.5..0.25 (rows 117..228).
    EXPECT_NEAR(pixel(100, 200).r, 64, 2) << "top-left quarter darkened to 25 %";
    EXPECT_EQ(pixel(400, 200).r, 255) << "top-right quarter untouched";
    EXPECT_EQ(pixel(100, 80).r, 255) << "bottom-left quarter untouched";
    EXPECT_EQ(pixel(30, 200).r, 255) << "left of the picture";
    EXPECT_EQ(pixel(100, 260).r, 255) << "above the picture";
    // State left behind.
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));

    drawOverWhite(206.0f);  // drawn, fully transparent
    EXPECT_EQ(pixel(100, 200).r, 255);
    drawOverWhite(207.5f);  // half way up: 0.75 * sin(pi/4)
    EXPECT_NEAR(pixel(100, 200).r, 255 * (1 - 0.75 * 0.70710678), 2);
    drawOverWhite(214.0f);  // window over
    EXPECT_EQ(pixel(100, 200).r, 255);

    glDeleteTextures(1, &texture);
}

TEST_F(OfflineFrame, EachPictureInItsOwnWindow) {
    // With the demo's masks, each picture darkens something only inside its window.
    struct Case {
        float t;
        bool drawn;
    };
    for (const Case& c : {Case{197.99f, false}, Case{202.0f, true}, Case{210.0f, true}, Case{218.0f, true},
                          Case{222.0f, false}}) {
        glViewport(0, 0, W, H);
        clearFrame(1.0f, 1.0f, 1.0f);
        glViewport(0, pictureAreaY, 512, pictureAreaHeight);
        state.pictures.time = c.t;
        drawPicture(&state.pictures, 1, 198.0f, 206.0f);
        drawPicture(&state.pictures, 2, 206.0f, 214.0f);
        drawPicture(&state.pictures, 3, 214.0f, 222.0f);
        char name[64];
        std::snprintf(name, sizeof name, "pictures_%06.2f.png", static_cast<double>(c.t));
        save(name);
        const int dark = count(0, 0, W - 1, H - 1, [](Rgb p) { return p.r < 128; });
        if (c.drawn) {
            EXPECT_GT(dark, 1000) << c.t;
        } else {
            EXPECT_EQ(dark, 0) << c.t;
        }
    }
}

TEST_F(OfflineFrame, FadeDarkensThePictureAreaAndEndsAtTwoHundredTwentyFour) {
    auto fadeOverWhite = [&](float t) {
        glViewport(0, 0, W, H);
        clearFrame(1.0f, 1.0f, 1.0f);
        glViewport(0, pictureAreaY, 512, pictureAreaHeight);
        state.pictures.time = t;
        drawFadeToBlack(&state.pictures, 219.0f, 224.0f);
    };
    fadeOverWhite(221.5f);
    EXPECT_NEAR(pixel(256, 190).r, 255 * (1 - 0.70710678), 2);
    EXPECT_EQ(pixel(256, 20).r, 255) << "the fade stays inside the picture area";
    fadeOverWhite(218.99f);
    EXPECT_EQ(pixel(256, 190).r, 255);
    fadeOverWhite(224.0f);
    EXPECT_EQ(pixel(256, 190).r, 255);

    drawFrame(&state, 223.9f);
    save("frame_223.90.png");
    EXPECT_GT(count(0, 42, W - 1, 340, [](Rgb c) { return c.r <= 2 && c.g <= 2 && c.b <= 2; }),
              W * pictureAreaHeight * 99 / 100);
    // From the end on the frame stays black: no flash of the scene after the fade.
    struct Case {
        float t;
        const char* file;
    };
    for (const Case c : {Case{224.0f, "frame_224.00.png"}, Case{224.5f, "frame_224.50.png"}}) {
        drawFrame(&state, c.t);
        save(c.file);
        EXPECT_EQ(count(0, 0, W - 1, H - 1, isBlack), W * H) << c.t;
    }
}

TEST_F(OfflineFrame, RenderSceneLeavesTheStateAsItFoundIt) {
    drawFrame(&state, 100.0f);  // establishes the frame's state
    glViewport(0, pictureAreaY, 512, pictureAreaHeight);
    updateScene(&state.scene, 100.0f);
    renderScene(&state.scene, 100.0f);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_TRUE(depthWrites);
    for (int i = 0; i < state.scene.lightCount; ++i) EXPECT_FALSE(glIsEnabled(GL_LIGHT0 + i)) << i;
    EXPECT_EQ(state.scene.activeCamera, 1);
}

TEST_F(OfflineFrame, MeshObjectWithoutMeshIsSkipped) {
    std::vector<void*> bound(static_cast<std::size_t>(state.scene.objectCount));
    for (int i = 0; i < state.scene.objectCount; ++i) {
        bound[i] = state.scene.objects[i].bound;
        if (state.scene.objects[i].type == 4) state.scene.objects[i].bound = nullptr;
    }
    glViewport(0, pictureAreaY, 512, pictureAreaHeight);
    clearFrame(0.0f, 0.0f, 1.0f);
    updateScene(&state.scene, 60.0f);
    renderScene(&state.scene, 60.0f);
    for (int i = 0; i < state.scene.objectCount; ++i) state.scene.objects[i].bound = bound[i];
    EXPECT_EQ(count(0, 0, W - 1, H - 1, [](Rgb c) { return c.r == 0 && c.g == 0 && c.b == 255; }), W * H);
}

}  // namespace
}  // namespace vandrix
