#include <gtest/gtest.h>

#include "music/output.h"
#include "platform/wave_device.h"

namespace vandrix {
namespace {

TEST(EmbeddedSongTest, MusicStartClockAndStop) {
    EXPECT_EQ(musicClock(), 0);
    ASSERT_TRUE(musicStart());
    ASSERT_NE(musicSong, nullptr);
    EXPECT_EQ(musicSong->defaultBpm, 136);
    EXPECT_EQ(musicSong->defaultSpeed, 6);
    // The first block: a tick of 810 frames (18 ms) and 74 frames (1 ms).
    EXPECT_EQ(musicClock(), 19);
    // Each block adds the truncated milliseconds of its chunks: mostly 19 or 20, and 18 when both
    // pieces around a whole tick are under 45 frames; 19.02 ms a block on average.
    const std::int32_t first = musicClock();
    std::int32_t last = first;
    const int blocks = 1000;
    for (int block = 0; block < blocks; ++block) {
        advanceOutput(884);
        const std::int32_t now = musicClock();
        EXPECT_TRUE(now - last >= 18 && now - last <= 20) << "block " << block << ": " << last << " to " << now;
        last = now;
    }
    EXPECT_NEAR((last - first) / static_cast<double>(blocks), 19.02, 0.02);
    musicStop();
    EXPECT_EQ(musicSong, nullptr);
    EXPECT_EQ(musicClock(), 0);
}

}  // namespace
}  // namespace vandrix
