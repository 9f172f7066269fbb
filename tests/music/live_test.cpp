#include <chrono>
#include <cstdlib>
#include <thread>

#include "music/output.h"
#include "music_fixture.h"
#include "platform/wave_device.h"

namespace vandrix {
namespace {

using namespace std::chrono_literals;

class LiveOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SDL's dummy driver does not keep time: the device falls back to the silent steady clock.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        useMemoryFile(nullptr, 0);
        ASSERT_TRUE(openOutput(44100));
        ASSERT_TRUE(waveDeviceIsSilent());
        song = test::smallSong(16, 6);
        song->defaultBpm = 136;
        setCell(song, 0, 0, 0, 49, 1);
    }
    void TearDown() override {
        freeSong(song);
        closeOutput();
    }
    Song* song = nullptr;
};

TEST_F(LiveOutputTest, ClockFollowsTheDevice) {
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(startPlayback(song));
    EXPECT_TRUE(audioOutput.feeder);
    // The first block's stamp, or a later one when the silent device's clock has already moved
    // on by the time this thread runs again (a loaded machine), but never ahead of the device.
    const std::int32_t first = playbackTime(song);
    const auto start = std::chrono::steady_clock::now();
    const double startup = std::chrono::duration<double, std::milli>(start - started).count();
    EXPECT_GE(first, 19);
    EXPECT_LE(first, 19 + startup * 1.2 + 40);
    std::int32_t last = first;
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(10ms);
        const std::int32_t now = playbackTime(song);
        EXPECT_GE(now, last);
        last = now;
    }
    const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Song time runs about 5 % slower than sound (truncated milliseconds per chunk); allow for a
    // loaded machine with a generous margin.
    EXPECT_GT(last, first + elapsed * 0.5);
    EXPECT_LT(last, first + elapsed * 1.2 + 100);
}

TEST_F(LiveOutputTest, StopHandshake) {
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(startPlayback(song));
        if (round % 2) std::this_thread::sleep_for(30ms);
        ASSERT_TRUE(stopPlayback(song));
        EXPECT_FALSE(audioOutput.feeder);
        EXPECT_EQ(audioOutput.feederExited.load(), 1);
        EXPECT_EQ(audioOutput.feederBusy.load(), 0);
        EXPECT_EQ(audioOutput.stopRequest.load(), 1);
        EXPECT_EQ(audioOutput.mixBuffer, nullptr);
        EXPECT_EQ(audioOutput.blockStamps, nullptr);
        EXPECT_EQ(playbackTime(song), 0);
    }
}

TEST_F(LiveOutputTest, FreeSongStopsTheFeeder) {
    ASSERT_TRUE(startPlayback(song));
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(freeSong(song));
    song = nullptr;
    EXPECT_FALSE(audioOutput.feeder);
    EXPECT_EQ(audioOutput.song, nullptr);
    for (const Voice& v : voices) EXPECT_EQ(v.sample, nullptr);
}

}  // namespace
}  // namespace vandrix
