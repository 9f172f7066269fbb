// The timing rules of the captions, pictures, fade and scene, and the mask conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "render/render_gl.h"
#include "shell/captions.h"
#include "shell/frame.h"
#include "data/masks.h"
#include "shell/pictures.h"

namespace vandrix {
namespace {

constexpr double quarterTurnSine = 0.70710678;  // sin(pi/4) = cos(pi/4)

struct AlphaCase {
    float t, start, end;
    double expected;
};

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
        EXPECT_NEAR(captionAlpha(c.t, c.start, c.end), c.expected, 2e-6) << "t = " << c.t;
    }
}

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

TEST(FadeAlpha, GoesFromClearTowardsBlack) {
    EXPECT_NEAR(fadeAlpha(219.0f, 219.0f, 224.0f), 0.0, 1e-6);
    EXPECT_NEAR(fadeAlpha(221.5f, 219.0f, 224.0f), quarterTurnSine, 1e-6);
    EXPECT_GT(fadeAlpha(223.99f, 219.0f, 224.0f), 0.9999f);
}

TEST(SceneTime, IsHeldAtTwoHundredTenSeconds) {
    EXPECT_EQ(sceneTime(0.0f), 0.0f);
    EXPECT_EQ(sceneTime(209.99f), 209.99f);
    EXPECT_EQ(sceneTime(210.0f), 210.0f);
    EXPECT_EQ(sceneTime(223.5f), 210.0f);
}

TEST(SceneRender, OneBoxIsShownAtEveryFrame) {
    struct Case {
        double frame;
        bool free, held, carried;
    };
    const Case cases[] = {
        {0.0, true, false, false},       {5259.9, true, false, false}, {5260.0, false, true, false},
        {5529.9, false, true, false},    {5530.0, false, false, true}, {6300.0, false, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(objectVisibleAtFrame(166, c.frame), c.free) << c.frame;
        EXPECT_EQ(objectVisibleAtFrame(168, c.frame), c.held) << c.frame;
        EXPECT_EQ(objectVisibleAtFrame(169, c.frame), c.carried) << c.frame;
        EXPECT_TRUE(objectVisibleAtFrame(167, c.frame));
        EXPECT_TRUE(objectVisibleAtFrame(0, c.frame));
    }
}

TEST(MaskToTexels, ReversesThePixelBytesAndMakesWhiteTransparent) {
    std::vector<std::uint8_t> pixels(pictureSize * pictureSize, 0);
    pixels[0] = 7;          // any non-zero value counts as white
    pixels[65535 - 1] = 1;  // becomes texel 1
    std::vector<std::uint8_t> texels(pictureTexelBytes, 0xAB);
    maskToTexels(pixels.data(), texels.data());
    const std::uint8_t white[4] = {255, 255, 255, 0};
    const std::uint8_t black[4] = {0, 0, 0, 255};
    for (int k : {65535, 1}) EXPECT_EQ(0, std::memcmp(&texels[4 * k], white, 4)) << k;
    for (int k : {0, 2, 1000, 65534}) EXPECT_EQ(0, std::memcmp(&texels[4 * k], black, 4)) << k;
}

TEST(MaskPixels, AcceptsOnly256By256EightBitBmps) {
    struct {
        const unsigned char* data;
        std::size_t size;
    } mask = {pictureMaskFile(1), pictureMaskFileSize};
    ASSERT_NE(mask.data, nullptr);
    EXPECT_EQ(maskPixels(mask.data, mask.size), mask.data + 1078);
    EXPECT_EQ(maskPixels(mask.data, mask.size - 1), nullptr);

    std::vector<std::uint8_t> copy(mask.data, mask.data + mask.size);
    copy[28] = 24;  // 24 bits per pixel
    EXPECT_EQ(maskPixels(copy.data(), copy.size()), nullptr);
    copy.assign(mask.data, mask.data + mask.size);
    copy[18] = 128;  // 128 wide
    EXPECT_EQ(maskPixels(copy.data(), copy.size()), nullptr);
    copy.assign(mask.data, mask.data + mask.size);
    copy[0] = 'X';
    EXPECT_EQ(maskPixels(copy.data(), copy.size()), nullptr);
    EXPECT_EQ(maskPixels(nullptr, 0), nullptr);
}

TEST(CaptionTable, EveryEntryHasItsText) {
    const Caption* table = captionTable();
    for (int i = 0; i < captionCount; ++i) {
        ASSERT_NE(table[i].text, nullptr) << "entry " << i + 1;
        EXPECT_LT(table[i].start, table[i].end);
    }
    EXPECT_STREQ(table[0].text, "Medal za odwag\xea");
    EXPECT_STREQ(table[1].text, "nale\xbfy si\xea ka\xbf" "demu,");
    EXPECT_EQ(table[9].kind, CaptionKind::columnAndRow);
    EXPECT_EQ(table[9].column, 42);
    EXPECT_EQ(table[41].start, 153.0f);
    EXPECT_EQ(table[41].end, 155.0f);
}

}  // namespace
}  // namespace vandrix
