#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "music/output.h"
#include "music_fixture.h"

namespace vandrix {
namespace {

using test::smallSong;

// Collects what the manual device plays.
void collect(const std::int16_t* frames, std::uint32_t count, void* user) {
    auto* out = static_cast<std::vector<std::int16_t>*>(user);
    out->insert(out->end(), frames, frames + 2 * count);
}

// Plays songs through the output on the manual device, which the test moves on.
class OutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        useMemoryFile(nullptr, 0);
        ASSERT_TRUE(openOutput(44100, OutputDevice::manual));
    }
    void TearDown() override {
        freeSong(song);
        closeOutput();
    }
    Song* make(std::int16_t bpm) {
        Song* s = smallSong(16, 6);
        s->defaultBpm = bpm;
        setCell(s, 0, 0, 0, 49, 1);
        return s;
    }
    void advance(std::uint32_t frames) { advanceOutput(frames); }
    Song* song = nullptr;
};

TEST_F(OutputTest, Lengths) {
    EXPECT_EQ(audioOutput.blockLength, 884);
    EXPECT_EQ(audioOutput.ringLength, 88400);
    EXPECT_EQ(blockCount(), 100);
    EXPECT_EQ(audioOutput.rampLength, 128);
    EXPECT_EQ(audioOutput.rampReciprocal, 0.0078125f);
    EXPECT_EQ(voices[200].index, 200);
    EXPECT_EQ(voices[200].stepInteger, 1);
}

TEST_F(OutputTest, FirstStampAt136Bpm) {
    song = make(136);
    EXPECT_EQ(playbackTime(song), 0);
    ASSERT_TRUE(startPlayback(song));
    // 810 frames of the first tick give 18 ms, the 74 frames after them 1 ms.
    EXPECT_EQ(playbackTime(song), 19);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(audioOutput.mixBuffer) % 16, 0u);
    // The clock stays on block 0 until the device leaves it, then takes the stamp of block 1.
    advance(883);
    EXPECT_EQ(playbackTime(song), 19);
    advance(1);
    EXPECT_EQ(audioOutput.playIndex.load(), 1);
    EXPECT_EQ(playbackTime(song), audioOutput.blockStamps[1].timeMs.load());
    const std::int32_t second = playbackTime(song);
    EXPECT_TRUE(second == 38 || second == 39) << second;
}

TEST_F(OutputTest, ClockNeverRunsBackWhileBlocksAreRefilled) {
    // One thread moves the device on and refills, as the feeder does; this one reads the clock as the
    // demo does. The block being left gets a stamp two seconds ahead before the clock moves to the
    // next block, so a clock that read the stamps directly would now and then jump ahead and back.
    song = make(136);
    ASSERT_TRUE(startPlayback(song));
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        for (int i = 0; i < 3000; ++i) advance(884);
        done = true;
    });
    std::int32_t last = playbackTime(song);
    std::int32_t backward = 0;
    while (!done) {
        const std::int32_t now = playbackTime(song);
        if (now < last) ++backward;
        last = now;
    }
    feeder.join();
    const std::int32_t end = playbackTime(song);
    EXPECT_EQ(backward, 0);
    EXPECT_GE(end, last);
    EXPECT_GT(end, 3000 * 18);
}

TEST_F(OutputTest, ChunkTruncation) {
    song = make(125);  // ticks of 882 frames: a chunk of 882 adds 19 ms
    ASSERT_TRUE(startPlayback(song));
    EXPECT_EQ(audioOutput.blockStamps[0].timeMs.load(), 19);
    stopPlayback(song);
    song->defaultBpm = 124;  // ticks of 889 frames: the first block is one chunk of 884, 20 ms
    ASSERT_TRUE(startPlayback(song));
    EXPECT_EQ(audioOutput.blockStamps[0].timeMs.load(), 20);
}

TEST_F(OutputTest, ClockIsZeroWithoutPlayback) {
    EXPECT_EQ(playbackTime(nullptr), 0);
    EXPECT_EQ(musicClock(), 0);
    song = make(136);
    ASSERT_TRUE(startPlayback(song));
    EXPECT_FALSE(stopPlayback(nullptr));
    EXPECT_TRUE(stopPlayback(song));
    EXPECT_EQ(playbackTime(song), 0);
    EXPECT_EQ(audioOutput.song, nullptr);
    EXPECT_EQ(audioOutput.mixBuffer, nullptr);
    EXPECT_FALSE(startPlayback(nullptr));
}

TEST_F(OutputTest, OpenNeedsTheSongFileCallbacks) {
    setSongFileCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(openOutput(44100, OutputDevice::manual));
}

TEST_F(OutputTest, StopKeepsTheDeviceLoopingTheRing) {
    song = make(136);
    ASSERT_TRUE(startPlayback(song));
    std::vector<std::int16_t> heard;
    const std::vector<std::int16_t> ring(audioOutput.ring, audioOutput.ring + 2 * 88400);
    stopPlayback(song);
    // No refill happens any more: the device plays the ring as it was, and from its start again.
    advanceOutput(88400 + 1000, collect, &heard);
    advanceOutput(1000, collect, &heard);
    ASSERT_EQ(heard.size(), 2u * (88400 + 2000));
    for (std::size_t i = 0; i < heard.size(); ++i) {
        ASSERT_EQ(heard[i], ring[i % ring.size()]) << "value " << i;
    }
    bool sound = false;
    for (std::int16_t v : heard) sound = sound || v != 0;
    EXPECT_TRUE(sound);
}

std::vector<std::int16_t> renderOnce(std::uint32_t blocks) {
    std::vector<std::int16_t> heard;
    Song* s = smallSong(4, 3);
    setCell(s, 0, 0, 0, 49, 1, 0, 0x04, 0x37);
    setCell(s, 0, 2, 0, 56, 1, 0x20, 0x0a, 0x02);
    startPlayback(s);
    for (std::uint32_t i = 0; i < blocks; ++i) advanceOutput(884, collect, &heard);
    freeSong(s);
    return heard;
}

TEST_F(OutputTest, RenderIsIdenticalRunAfterRun) {
    const std::vector<std::int16_t> first = renderOnce(250);
    ASSERT_TRUE(openOutput(44100, OutputDevice::manual));
    const std::vector<std::int16_t> second = renderOnce(250);
    ASSERT_EQ(first.size(), 2u * 884 * 250);
    EXPECT_EQ(first, second);
}

TEST_F(OutputTest, RefillsFollowTheDevice) {
    song = make(136);
    ASSERT_TRUE(startPlayback(song));
    advance(884 * 3 + 100);
    EXPECT_EQ(audioOutput.fillIndex, 3);
    EXPECT_EQ(audioOutput.playIndex.load(), 3);
    // A refilled block carries the song time after 100 + 3 blocks.
    EXPECT_GT(audioOutput.blockStamps[2].timeMs.load(), audioOutput.blockStamps[99].timeMs.load());
}

}  // namespace
}  // namespace vandrix
