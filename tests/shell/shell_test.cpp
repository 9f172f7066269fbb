// The timing rules of the captions, pictures, fade and scene, and the mask conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "render/render_gl.h"
#include "scene/link.h"
#include "scene/loader.h"
#include "scene/windows.h"
#include "shell/captions.h"
#include "shell/frame.h"
#include "data/masks.h"
#include "shell/pictures.h"

namespace vandrix {
namespace {

// Kept to eight decimals; 0.75 times this differs from the exact product by under 1e-9, far inside
// the 2e-6 tolerance of the alpha checks.
constexpr double quarterTurnSine = 0.70710678;  // sin(pi/4) = cos(pi/4)

// One alpha check: the time t, the window from start to end that the caption or picture is shown
// in, and the alpha expected at t.
struct AlphaCase {
    float t, start, end;
    double expected;
};

// The cases fit a rise of 0.75·sin(π/2·f) over the first second and the mirror fall over the last,
// f being the part of that second passed. At 9.5, f = 0.5 gives 0.75·sin(π/4) ≈ 0.530. A
// two-second line has no plateau, so it reaches 0.75 only at start + 1.
TEST(CaptionAlpha, RisesHoldsAndFallsOverOneSecond) {
    const AlphaCase cases[] = {
        {9.0f, 9.0f, 11.0f, 0.0},                      // drawn at the start, fully transparent
        {9.5f, 9.0f, 11.0f, 0.75 * quarterTurnSine},   // half way up
        {10.0f, 9.0f, 11.0f, 0.75},                    // a two-second line peaks at start + 1
        {10.5f, 9.0f, 11.0f, 0.75 * quarterTurnSine},  // and falls at once
        {18.5f, 17.0f, 20.0f, 0.75},                   // plateau of a three-second line
        {19.0f, 17.0f, 20.0f, 0.75},                   // end - 1 meets the plateau
        {19.5f, 17.0f, 20.0f, 0.75 * quarterTurnSine},
    };
    for (const AlphaCase& c : cases) {
        // The tolerance allows for the float arithmetic on the times, and the streamed t names the
        // failing case.
        EXPECT_NEAR(captionAlpha(c.t, c.start, c.end), c.expected, 2e-6) << "t = " << c.t;
    }
}

// The same rise and fall as the captions, stretched to three seconds each. At 205, one second
// before the end at 206, f = 1/3 and 0.75·sin(π/6) = 0.375. An eight-second window leaves 201 to
// 203 at the full 0.75.
TEST(PictureAlpha, ThreeSecondRampsAroundATwoSecondPlateau) {
    const AlphaCase cases[] = {
        {198.0f, 198.0f, 206.0f, 0.0},
        {199.5f, 198.0f, 206.0f, 0.75 * quarterTurnSine},
        {201.0f, 198.0f, 206.0f, 0.75},  // start + 3
        {202.0f, 198.0f, 206.0f, 0.75},
        {203.0f, 198.0f, 206.0f, 0.75},  // end - 3
        {205.0f, 198.0f, 206.0f, 0.375},  // sin(pi/6) = 0.5
    };
    for (const AlphaCase& c : cases) {
        EXPECT_NEAR(pictureAlpha(c.t, c.start, c.end), c.expected, 2e-6) << "t = " << c.t;
    }
}

// Unlike the captions and pictures, the fade has a single rise across its whole window, up to 1.
// 221.5 is half way from 219 to 224, which gives sin(π/4).
TEST(FadeAlpha, GoesFromClearTowardsBlack) {
    EXPECT_NEAR(fadeAlpha(219.0f, 219.0f, 224.0f), 0.0, 1e-6);
    EXPECT_NEAR(fadeAlpha(221.5f, 219.0f, 224.0f), quarterTurnSine, 1e-6);
    // At 223.99, f = 4.99/5 = 0.998, and sin(π/2·0.998) ≈ 1 − 4.9e-6, which is already above
    // 0.9999 before the window ends.
    EXPECT_GT(fadeAlpha(223.99f, 219.0f, 224.0f), 0.9999f);
}

// Below 210 s the time passes through unchanged, which the exact EXPECT_EQ checks. From 210 on it
// stays at 210, including at 223.5 inside the fade.
TEST(SceneTime, IsHeldAtTwoHundredTenSeconds) {
    EXPECT_EQ(sceneTime(0.0f), 0.0f);
    EXPECT_EQ(sceneTime(209.99f), 209.99f);
    EXPECT_EQ(sceneTime(210.0f), 210.0f);
    EXPECT_EQ(sceneTime(223.5f), 210.0f);
}

// The parcel's three objects of the embedded scene are shown in the windows the scene script
// gives them, which are those they always had: one box at every frame.
TEST(SceneRender, OneBoxIsShownAtEveryFrame) {
    // The scene is read from the relative path test.dmp, so the test has to run in the directory
    // that holds that file.
    Scene scene = loadScene("test.dmp");
    // Which of objects 166, 168 and 169 are expected at a frame. The three windows follow one
    // another, so exactly one of the flags is true in each case.
    struct Case {
        double frame;
        bool free, held, carried;
    };
    // Frames −1 and 1e9 test the open ends. The pairs 5259.9/5260 and 5529.9/5530 place each
    // switch exactly on the boundary frame: there the later object is already shown and the
    // earlier one no longer is.
    const Case cases[] = {
        {-1.0, true, false, false},   {0.0, true, false, false},    {5259.9, true, false, false},
        {5260.0, false, true, false}, {5529.9, false, true, false}, {5530.0, false, false, true},
        {6300.0, false, false, true}, {1e9, false, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(objectVisibleAtFrame(scene, 166, c.frame), c.free) << c.frame;
        EXPECT_EQ(objectVisibleAtFrame(scene, 168, c.frame), c.held) << c.frame;
        EXPECT_EQ(objectVisibleAtFrame(scene, 169, c.frame), c.carried) << c.frame;
        // Objects with no window of their own, such as 167 and 0, are expected at every frame.
        EXPECT_TRUE(objectVisibleAtFrame(scene, 167, c.frame));
        EXPECT_TRUE(objectVisibleAtFrame(scene, 0, c.frame));
    }
    freeScene(&scene);
}

// The windows file: what is written reads back; anything else is refused and the scene keeps
// the windows it had.
TEST(ObjectWindows, ReadBackWhatIsWrittenAndRefuseAnythingElse) {
    Scene scene = loadScene("test.dmp");
    ASSERT_EQ(scene.windowCount, 3);
    const std::vector<std::uint8_t> file = writeObjectWindows(scene);
    // The windows are read into an empty scene, so every window it ends up with comes from the
    // file.
    Scene other{};
    ASSERT_TRUE(readObjectWindows(file.data(), file.size(), &other));
    ASSERT_EQ(other.windowCount, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(other.windows[i].object, scene.windows[i].object);
        EXPECT_EQ(other.windows[i].from, scene.windows[i].from);
        EXPECT_EQ(other.windows[i].until, scene.windows[i].until);
    }
    std::vector<std::uint8_t> backwards = file;
    std::swap_ranges(backwards.begin() + 8, backwards.begin() + 16, backwards.begin() + 16);  // until before from
    std::vector<std::uint8_t> negative = file;
    negative[7] = 0x80;  // object -2147483648
    // Each damaged copy differs from the valid file in one way: one byte short, cut inside its
    // first four bytes, bounds reversed, a negative object, or a count with nothing after it.
    const std::vector<std::uint8_t> cases[] = {
        std::vector<std::uint8_t>(file.begin(), file.end() - 1), std::vector<std::uint8_t>(file.begin(), file.begin() + 3),
        backwards, negative, {0xFF, 0xFF, 0xFF, 0x0F}};
    for (const std::vector<std::uint8_t>& c : cases) {
        EXPECT_FALSE(readObjectWindows(c.data(), c.size(), &other)) << c.size();
        // A refused file leaves the three windows read before in place, so reading has to check
        // the whole file before it replaces anything.
        EXPECT_EQ(other.windowCount, 3);
    }
    const std::uint8_t none[4] = {};
    // An empty window list is accepted and replaces the three windows. With none left, object 166
    // is shown at frame 6000, where the loaded scene hides it.
    EXPECT_TRUE(readObjectWindows(none, sizeof none, &other));
    EXPECT_EQ(other.windowCount, 0);
    EXPECT_TRUE(objectVisibleAtFrame(other, 166, 6000.0));
    freeScene(&other);
    freeScene(&scene);
}

TEST(MaskToTexels, ReversesThePixelBytesAndMakesWhiteTransparent) {
    // pictureSize² pixels, all zero but two, with 65535 as the last index.
    std::vector<std::uint8_t> pixels(pictureSize * pictureSize, 0);
    pixels[0] = 7;          // any non-zero value counts as white
    // Pixel i lands in texel 65535 − i, so pixel 65534 becomes texel 1 and pixel 0 becomes texel
    // 65535.
    pixels[65535 - 1] = 1;  // becomes texel 1
    // Filled with 0xAB so that a texel the conversion skipped could not pass as black or white.
    std::vector<std::uint8_t> texels(pictureTexelBytes, 0xAB);
    maskToTexels(pixels.data(), texels.data());
    const std::uint8_t white[4] = {255, 255, 255, 0};
    const std::uint8_t black[4] = {0, 0, 0, 255};
    for (int k : {65535, 1}) EXPECT_EQ(0, std::memcmp(&texels[4 * k], white, 4)) << k;
    // Texels 0 and 65534 come from the zero pixels 65535 and 1, which shows that zero maps to
    // opaque black.
    for (int k : {0, 2, 1000, 65534}) EXPECT_EQ(0, std::memcmp(&texels[4 * k], black, 4)) << k;
}

TEST(MaskPixels, AcceptsOnly256By256EightBitBmps) {
    struct {
        const unsigned char* data;
        std::size_t size;
    } mask = {pictureMaskFile(1), pictureMaskFileSize};
    ASSERT_NE(mask.data, nullptr);
    // The pixels start at byte 1078: a 14-byte file header, a 40-byte information header and a
    // 256-entry palette of 4 bytes each.
    EXPECT_EQ(maskPixels(mask.data, mask.size), mask.data + 1078);
    // A file one byte short of the full size is refused.
    EXPECT_EQ(maskPixels(mask.data, mask.size - 1), nullptr);

    std::vector<std::uint8_t> copy(mask.data, mask.data + mask.size);
    // In a BMP, byte 28 is the bit count and byte 18 the width, both inside the information
    // header. Changing either one alone is enough for a refusal.
    copy[28] = 24;  // 24 bits per pixel
    EXPECT_EQ(maskPixels(copy.data(), copy.size()), nullptr);
    // Each change starts from a fresh copy, so only one field differs from the valid file.
    copy.assign(mask.data, mask.data + mask.size);
    copy[18] = 128;  // 128 wide
    EXPECT_EQ(maskPixels(copy.data(), copy.size()), nullptr);
    copy.assign(mask.data, mask.data + mask.size);
    // A wrong first signature byte is refused too, as is a null pointer with size zero.
    copy[0] = 'X';
    EXPECT_EQ(maskPixels(copy.data(), copy.size()), nullptr);
    EXPECT_EQ(maskPixels(nullptr, 0), nullptr);
}

// The caption table the demo draws, now read from the caption file the build makes from the
// caption source, is the table it always was: every kind, column, row, time and text length.
TEST(CaptionTable, IsTheDemosTable) {
    struct Entry {
        char kind;  // 'R' row only, 'C' column and row
        int column, row;
        float start, end;
        std::size_t length;
    };
    // Sized by captionCount: extra rows would not compile, and too few would leave zeroed rows
    // that fail the checks below.
    const Entry expected[captionCount] = {
        {'R', 0, 16, 9, 11, 15},     {'R', 0, 14, 10, 12, 19},    {'R', 0, 12, 11, 13, 20},
        {'R', 0, 10, 12, 14, 8},     {'R', 0, 16, 15, 17, 20},    {'R', 0, 14, 16, 18, 18},
        {'R', 0, 16, 17, 20, 28},    {'R', 0, 16, 23, 26, 23},    {'R', 0, 14, 24, 26, 20},
        {'C', 42, 14, 25, 28, 16},   {'C', 29, 16, 26, 28, 19},   {'R', 0, 0, 37, 40, 28},
        {'R', 0, 2, 38, 41, 25},     {'R', 0, 0, 40, 43, 23},     {'R', 0, 2, 41, 44, 18},
        {'R', 0, 4, 41, 44, 8},      {'R', 0, 14, 48, 54, 37},    {'C', 10, 16, 49, 55, 31},
        {'C', 26, 16, 70, 73, 23},   {'C', 25, 14, 71, 73, 23},   {'C', 10, 12, 72, 75, 29},
        {'R', 0, 0, 84, 86, 15},     {'R', 0, 2, 85, 87, 24},     {'R', 0, 4, 86, 89, 7},
        {'R', 0, 16, 94, 96, 20},    {'R', 0, 14, 95, 97, 16},    {'R', 0, 16, 96, 98, 14},
        {'R', 0, 0, 104, 106, 22},   {'R', 0, 2, 105, 107, 17},   {'R', 0, 4, 106, 108, 11},
        {'C', 45, 2, 112, 114, 11},  {'C', 34, 0, 113, 116, 16},  {'C', 34, 2, 114, 117, 19},
        {'C', 46, 6, 123, 125, 12},  {'C', 36, 8, 124, 127, 17},  {'R', 0, 16, 141, 143, 15},
        {'R', 0, 14, 142, 145, 28},  {'R', 0, 16, 143, 146, 25},  {'C', 47, 14, 150, 152, 13},
        {'C', 25, 12, 151, 153, 21}, {'C', 22, 10, 152, 154, 23}, {'C', 20, 8, 153, 155, 23},
    };
    const Caption* table = captionTable();
    for (int i = 0; i < captionCount; ++i) {
        // Every failure inside the loop is labelled with its entry, counted from 1.
        SCOPED_TRACE("entry " + std::to_string(i + 1));
        const Entry& e = expected[i];
        EXPECT_EQ(table[i].kind, e.kind == 'R' ? CaptionKind::row : CaptionKind::columnAndRow);
        // 'R' entries have no column to compare.
        if (e.kind == 'C') {
            EXPECT_EQ(table[i].column, e.column);
        }
        EXPECT_EQ(table[i].row, e.row);
        // Times are compared exactly, which these whole seconds allow in float.
        EXPECT_EQ(table[i].start, e.start);
        EXPECT_EQ(table[i].end, e.end);
        // ASSERT stops the loop before strlen could be given a null text.
        ASSERT_NE(table[i].text, nullptr);
        EXPECT_EQ(std::strlen(table[i].text), e.length);
    }
    // Texts are compared byte for byte. Each \x escape is a single byte, so strlen gives 15 here.
    EXPECT_STREQ(table[0].text, "Medal za odwag\xea");
    // The literal is split before "demu" because \xbf followed by d would continue the hex escape.
    // The two pieces join to 19 bytes.
    EXPECT_STREQ(table[1].text, "nale\xbfy si\xea ka\xbf" "demu,");
}

// The picture table the frame shows, now read from the picture file the build makes from the
// picture source, is the table it always was.
TEST(PictureTable, IsTheDemosTable) {
    struct Row {
        int texture;
        float start, end, first[2], second[2], halfWidth;
    };
    // Three eight-second windows meet end to end from 198 to 222. The fade, 219 to 224, overlaps
    // the last one.
    const Row expected[pictureCount] = {
        {2, 198.0f, 206.0f, {0.0f, -0.25f}, {-0.25f, 0.5f}, 1.0f},
        {0, 206.0f, 214.0f, {0.0f, -0.5f}, {0.0f, 0.0f}, 0.75f},
        {1, 214.0f, 222.0f, {0.0f, -0.125f}, {0.0f, 0.0f}, 0.5f},
    };
    const PictureTable& table = pictureTable();
    for (int i = 0; i < pictureCount; ++i) {
        SCOPED_TRACE("picture " + std::to_string(i + 1));
        const PictureRow& row = table.rows[i];
        EXPECT_EQ(row.texture, expected[i].texture);
        EXPECT_EQ(row.start, expected[i].start);
        EXPECT_EQ(row.end, expected[i].end);
        EXPECT_EQ(row.first[0], expected[i].first[0]);
        EXPECT_EQ(row.first[1], expected[i].first[1]);
        // Each point has three components: the first two come from the table and the third is
        // expected to be 0.
        EXPECT_EQ(row.first[2], 0.0f);
        EXPECT_EQ(row.second[0], expected[i].second[0]);
        EXPECT_EQ(row.second[1], expected[i].second[1]);
        EXPECT_EQ(row.second[2], 0.0f);
        EXPECT_EQ(row.halfWidth, expected[i].halfWidth);
    }
    // These fade bounds are the ones the fadeAlpha cases use.
    EXPECT_EQ(table.fadeStart, 219.0f);
    EXPECT_EQ(table.fadeEnd, 224.0f);
}

}  // namespace
}  // namespace vandrix
