// Offline renders: what a viewer sees in the letterbox, the scene, the captions, the pictures and
// the fade. Frames are saved as PNG under $VANDRIX_TEST_OUTPUT.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "data/masks.h"
#include "data/pictures.h"
#include "platform/display.h"
#include "platform/gl.h"
#include "platform/offline/display_offline.h"
#include "png_writer.h"
#include "render/render_gl.h"
#include "scene/update.h"
#include "shell/frame_fixed.h"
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

    // The frame at t over a black scene with nothing in it: the captions of that time alone.
    static void captionStage(float t) {
        Scene black = plainScene(0.0f, 0.0f, 0.0f);
        drawFrameWith(state.frame, &black, t);
    }

    // The frame at t over a white scene with nothing in it: the pictures and the fade alone.
    static void overWhite(float t) {
        Scene white = plainScene(1.0f, 1.0f, 1.0f);
        drawFrameWith(state.frame, &white, t);
    }

    // The three mask files with the pixel bytes `pixels` gives each (mask 1 to 3, 65536 bytes
    // each, or empty for the embedded mask's), for usePictureMaskFiles.
    static std::vector<unsigned char> maskFiles(const std::vector<std::uint8_t> (&pixels)[3]) {
        std::vector<unsigned char> files(pictureMaskFile(1), pictureMaskFile(1) + 3 * pictureMaskFileSize);
        for (int m = 0; m < 3; ++m) {
            if (pixels[m].empty()) continue;
            std::copy(pixels[m].begin(), pixels[m].end(), files.begin() + m * pictureMaskFileSize + pictureMaskPixelOffset);
        }
        return files;
    }
    // The frame's pictures made from `files` (null: the embedded masks).
    static void usePictures(const unsigned char* files) {
        usePictureMaskFiles(files);
        remakeDemoPictures(&state);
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

// The frame takes the pictures' windows and places from the picture table: a table that shows
// picture 2 from 100 s, lower down and narrower, darkens the scene there then, and the embedded
// table again shows nothing at that time.
TEST_F(OfflineFrame, PicturesShowInTheWindowsAndPlacesOfThePictureTable) {
    auto darkened = [] { return count(0, 42, W - 1, 340, [](Rgb c) { return c.r < 200; }); };
    overWhite(104.0f);
    EXPECT_EQ(darkened(), 0) << "a picture at 104 s";

    PictureTable moved = pictureTable();
    moved.rows[1].start = 100.0f;
    moved.rows[1].end = 108.0f;
    moved.rows[1].first[1] = -0.25f;
    moved.rows[1].halfWidth = 0.25f;
    const std::string file = writePictureFile(moved);
    ASSERT_TRUE(usePictureFile(reinterpret_cast<const unsigned char*>(file.data()), file.size()));
    overWhite(104.0f);
    save("picture_moved.png");
    const int dark = darkened();
    // The quad spans x -0.25 to 0.25 (columns 192 to 319) and y -1 to 0.5 (rows 42 to 266):
    // nothing of it beside those columns or above those rows.
    const int outside = count(0, 42, 190, 340, [](Rgb c) { return c.r < 200; }) +
                        count(322, 42, W - 1, 340, [](Rgb c) { return c.r < 200; }) +
                        count(0, 42 + pictureAreaHeight * 3 / 4 + 4, W - 1, 340, [](Rgb c) { return c.r < 200; });
    overWhite(210.0f);
    const int atItsOldTime = darkened();
    EXPECT_TRUE(usePictureFile(nullptr, 0));
    EXPECT_GT(dark, 1000) << "picture 2 does not show at its new time";
    EXPECT_EQ(outside, 0) << "picture 2 is not where the table puts it";
    EXPECT_EQ(atItsOldTime, 0) << "picture 2 still shows at its old time";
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
        // A note's line starts 4 pixels in from the left edge.
        captionStage(0.0f);
        drawFrameNote(&state, text);
        GLfloat raster[4];
        glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
        EXPECT_GT(count(0, 0, W - 1, H - 1, [](Rgb c) { return c.r > 40; }), 10) << int(letter);
        EXPECT_GT(raster[0], 7.0f) << "no advance for code " << int(letter);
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

// Every mask pixel 1: pictures that leave the frame as it is.
std::vector<std::uint8_t> blankMask() { return std::vector<std::uint8_t>(pictureSize * pictureSize, 1); }

TEST_F(OfflineFrame, PictureIsUprightInItsWindowAndFadesInAndOut) {
    // Picture 2 shows mask 1; pictures 1 and 3 are blank.
    const std::vector<unsigned char> files = maskFiles({quarterMask(), blankMask(), blankMask()});
    usePictures(files.data());
    auto drawOverWhite = [](float t) { overWhite(t); };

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
    drawOverWhite(205.9f);  // window not yet open
    EXPECT_EQ(pixel(100, 200).r, 255);

    usePictures(nullptr);
}

TEST_F(OfflineFrame, EachPictureInItsOwnWindow) {
    // With the demo's masks, each picture darkens something only inside its window: the frame
    // over white against the same frame with blank masks.
    const std::vector<unsigned char> blank = maskFiles({blankMask(), blankMask(), blankMask()});
    struct Case {
        float t;
        bool drawn;
    };
    for (const Case& c : {Case{197.99f, false}, Case{202.0f, true}, Case{210.0f, true}, Case{218.0f, true},
                          Case{222.0f, false}}) {
        usePictures(blank.data());
        overWhite(c.t);
        glFinish();
        const std::vector<std::uint8_t> without(offlineFramePixels(), offlineFramePixels() + W * H * 4);
        usePictures(nullptr);
        overWhite(c.t);
        char name[64];
        std::snprintf(name, sizeof name, "pictures_%06.2f.png", static_cast<double>(c.t));
        save(name);
        int darkened = 0;
        const std::uint8_t* with = offlineFramePixels();
        for (int i = 0; i < W * H; ++i) darkened += with[4 * i] + 64 < without[4 * i] ? 1 : 0;
        if (c.drawn) {
            EXPECT_GT(darkened, 1000) << c.t;
        } else {
            EXPECT_EQ(darkened, 0) << c.t;
        }
    }
}

TEST_F(OfflineFrame, FadeDarkensThePictureAreaAndEndsAtTwoHundredTwentyFour) {
    // Over white, with blank pictures: the fade alone.
    const std::vector<unsigned char> blank = maskFiles({blankMask(), blankMask(), blankMask()});
    usePictures(blank.data());
    overWhite(221.5f);
    // The whole picture area, its edge rows too, and nothing of the bars.
    for (int y : {42, 190, 340}) EXPECT_NEAR(pixel(256, y).r, 255 * (1 - 0.70710678), 2) << "row " << y;
    EXPECT_EQ(count(0, 0, W - 1, 41, isBlack) + count(0, 341, W - 1, H - 1, isBlack), W * 85) << "bars";
    overWhite(218.99f);
    EXPECT_EQ(pixel(256, 190).r, 255);
    overWhite(223.99f);
    EXPECT_LE(pixel(256, 190).r, 2);
    usePictures(nullptr);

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
