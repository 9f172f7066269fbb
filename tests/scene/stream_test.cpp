/*
 * Tests streamRead, which copies bytes from a SceneStream's image starting at its position and
 * then advances the position. The cases cover a full read, a read cut short at the end of the
 * image that copies only what is left, and counts of zero or below that copy nothing.
 */
#include "scene/stream.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vandrix {
namespace {

const std::uint8_t kImage[5] = {1, 2, 3, 4, 5};

TEST(SceneStreamRead, CopiesAndAdvances) {
    // The fields are the position, the end of the data, the bytes, and a last field left empty.
    SceneStream stream{0, 5, kImage, {}};
    std::uint8_t out[3] = {9, 9, 9};
    streamRead(out, 3, stream);
    EXPECT_EQ(stream.position, 3);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 3);
}

TEST(SceneStreamRead, ShortReadAtTheEndLeavesTheRestAndLaterReadsCopyNothing) {
    SceneStream stream{3, 5, kImage, {}};
    std::uint8_t out[4] = {9, 9, 9, 9};
    streamRead(out, 4, stream);
    EXPECT_EQ(stream.position, 5);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[1], 5);
    // Only the two remaining bytes are copied, and the rest of out keeps its 9s.
    EXPECT_EQ(out[2], 9);
    EXPECT_EQ(out[3], 9);

    std::uint8_t more[2] = {7, 7};
    streamRead(more, 2, stream);
    EXPECT_EQ(stream.position, 5);
    EXPECT_EQ(more[0], 7);
    EXPECT_EQ(more[1], 7);
}

TEST(SceneStreamRead, ZeroAndNegativeCountsReadNothing) {
    SceneStream stream{1, 5, kImage, {}};
    std::uint8_t out[1] = {9};
    streamRead(out, 0, stream);
    streamRead(out, -4, stream);
    EXPECT_EQ(stream.position, 1);
    EXPECT_EQ(out[0], 9);
}

}  // namespace
}  // namespace vandrix
