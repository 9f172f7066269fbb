#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "data/song_module.h"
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

namespace vandrix {
namespace {

void appendPcm(const std::int16_t* frames, std::uint32_t count, void* user) {
    auto* pcm = static_cast<std::vector<std::int16_t>*>(user);
    pcm->insert(pcm->end(), frames, frames + 2 * static_cast<std::size_t>(count));
}

// An uninterrupted playback of the embedded song's first `seconds`: its sound, and the clock as it
// reads while the device plays each block.
struct StraightRun {
    std::vector<std::int16_t> pcm;
    std::vector<std::int32_t> clockAtBlock;
};

const StraightRun& straightRun() {
    static StraightRun run;
    if (!run.pcm.empty()) return run;
    EXPECT_TRUE(musicStart());
    const int blocks = 40 * 44100 / 884;
    for (int b = 0; b < blocks; ++b) {
        run.clockAtBlock.push_back(musicClock());
        advanceOutput(884, appendPcm, &run.pcm);
    }
    musicStop();
    return run;
}

// Plays `frames` frames from where the device stands in steps of 735, and holds the sound and the
// clock at every step against the straight run from frame `from` on.
void expectSameAsStraight(std::uint64_t from, std::uint64_t frames, const char* what) {
    const StraightRun& run = straightRun();
    ASSERT_LE((from + frames) * 2, run.pcm.size()) << what;
    std::vector<std::int16_t> pcm;
    for (std::uint64_t done = 0; done < frames; done += 735) {
        const std::uint64_t at = from + done;
        ASSERT_EQ(musicClock(), run.clockAtBlock[at / 884]) << what << ", frame " << at;
        advanceOutput(735, appendPcm, &pcm);
    }
    ASSERT_EQ(pcm.size(), frames * 2) << what;
    const bool same = std::equal(pcm.begin(), pcm.end(), run.pcm.begin() + static_cast<std::ptrdiff_t>(from * 2));
    EXPECT_TRUE(same) << what << ": the sound after the seek differs from the uninterrupted playback";
    EXPECT_NE(std::count(pcm.begin(), pcm.end(), std::int16_t{0}), static_cast<std::ptrdiff_t>(pcm.size()))
        << what << ": silence proves nothing";
}

TEST(SeekTest, AfterASeekTheSoundAndClockAreThoseOfAnUninterruptedPlayback) {
    straightRun();
    struct Case {
        const char* what;
        std::uint64_t frame;
    };
    // In the order played: forward and back, inside blocks and on their edges, past the ring's
    // first wrap and far into the song.
    const Case cases[] = {
        {"a block edge past the first ring", 884 * 150},
        {"inside a block", 735 * 301},
        {"late", 33 * 44100 + 17},
        {"back to the start", 0},
        {"the last frame of a block", 884 * 777 + 883},
        {"again the same point", 884 * 777 + 883},
    };
    ASSERT_TRUE(musicStart());
    advanceOutput(735 * 5);
    for (const Case& c : cases) {
        ASSERT_TRUE(seekOutputToFrame(c.frame)) << c.what;
        EXPECT_EQ(outputBlock(), c.frame / 884) << c.what;
        expectSameAsStraight(c.frame, 735 * 400, c.what);
    }
    musicStop();
    EXPECT_FALSE(seekOutputToFrame(0)) << "nothing plays";
}

TEST(SeekTest, SeekToAClockReadingLandsOnTheFirstBlockStampedThereOrLater) {
    const StraightRun& run = straightRun();
    struct Case {
        std::int32_t ms;
    };
    // Forward, then back over the points the earlier seeks went through: a later seek may start its
    // replay from one of those, but never from one at or past the reading sought (block 512 starts
    // at the reading of block 511).
    const Case cases[] = {{-5},
                          {0},
                          {19},
                          {20},
                          {5000},
                          {run.clockAtBlock[1000]},
                          {run.clockAtBlock[1000] + 1},
                          {run.clockAtBlock[511]},
                          {run.clockAtBlock[511] + 1},
                          {run.clockAtBlock[255]},
                          {19}};
    ASSERT_TRUE(musicStart());
    for (const Case& c : cases) {
        const auto first = std::find_if(run.clockAtBlock.begin(), run.clockAtBlock.end(),
                                        [&](std::int32_t stamp) { return stamp >= c.ms; });
        ASSERT_NE(first, run.clockAtBlock.end());
        const auto block = static_cast<std::uint64_t>(first - run.clockAtBlock.begin());
        ASSERT_TRUE(seekOutputToClock(c.ms)) << c.ms;
        EXPECT_EQ(outputBlock(), block) << c.ms;
        EXPECT_GE(musicClock(), c.ms);
        expectSameAsStraight(block * 884, 735 * 100, "clock seek");
    }
    musicStop();
}

// The embedded song's first `seconds` played straight through from the module in `bytes`.
StraightRun straightRunOf(const std::vector<std::uint8_t>& bytes, int seconds) {
    StraightRun run;
    EXPECT_TRUE(musicStartWith(bytes.data(), static_cast<std::int32_t>(bytes.size())));
    for (int b = 0; b < seconds * 44100 / 884; ++b) {
        run.clockAtBlock.push_back(musicClock());
        advanceOutput(884, appendPcm, &run.pcm);
    }
    musicStop();
    return run;
}

// A song swapped in while the sound goes on: the device finishes the block it plays with the old
// song and goes straight on into the new one, at the block whose clock, counted from the new song's
// first block, is what the old song's would have read there. Nothing falls silent, a pause stays,
// and from there on the sound and the clock are those of the new song played straight through.
TEST(SwapTest, ANewSongIsTakenUpFromTheNextBlockWithTheSoundGoingOn) {
    const StraightRun& old = straightRun();
    // The other song: the embedded one at 150 BPM (the XM header's default tempo, bytes 78-79).
    std::vector<std::uint8_t> faster(data::songModule, data::songModule + data::songModuleSize);
    ASSERT_EQ(faster[78], 136);
    faster[78] = 150;
    const StraightRun fresh = straightRunOf(faster, 40);
    ASSERT_NE(fresh.pcm, std::vector<std::int16_t>(old.pcm.begin(), old.pcm.begin() + fresh.pcm.size()));

    struct Case {
        const char* what;
        std::uint64_t frame;  // where the device stands at the swap
        bool paused;
    };
    const Case cases[] = {
        {"inside a block", 10 * 44100 + 300, false},
        {"on a block's first frame", 884 * 600, false},
        {"on a block's last frame", 884 * 700 + 883, false},
        {"past the ring's wrap", 884 * 1234 + 17, false},
        {"paused", 884 * 900 + 400, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(musicStart());
        ASSERT_TRUE(seekOutputToFrame(c.frame));
        if (c.paused) pauseOutput(true);
        Song* before = musicSong;
        ASSERT_TRUE(musicSwapWith(faster.data(), static_cast<std::int32_t>(faster.size())));
        EXPECT_NE(musicSong, before);
        EXPECT_EQ(firstClock(), fresh.clockAtBlock[0]);
        EXPECT_EQ(outputPaused(), c.paused);
        std::vector<std::int16_t> heard;
        if (c.paused) {
            advanceOutput(735 * 3, appendPcm, &heard);
            EXPECT_TRUE(heard.empty()) << "the pause did not stay";
            pauseOutput(false);
        }
        const std::uint64_t edge = (c.frame / 884 + 1) * 884;
        const std::int32_t target = old.clockAtBlock[edge / 884] - old.clockAtBlock[0];
        const auto taken = std::find_if(fresh.clockAtBlock.begin(), fresh.clockAtBlock.end(),
                                        [&](std::int32_t ms) { return ms - fresh.clockAtBlock[0] >= target; });
        ASSERT_NE(taken, fresh.clockAtBlock.end());
        const auto block = static_cast<std::uint64_t>(taken - fresh.clockAtBlock.begin());

        const std::uint64_t frames = 3 * 44100;
        for (std::uint64_t done = 0; done < frames; done += 735) {
            const std::uint64_t at = c.frame + done;
            const std::int32_t expected =
                at < edge ? old.clockAtBlock[at / 884] : fresh.clockAtBlock[block + (at - edge) / 884];
            if (at >= edge) {
                ASSERT_EQ(musicClock(), expected) << "frame " << at;
            }
            advanceOutput(735, appendPcm, &heard);
        }
        ASSERT_EQ(heard.size(), frames * 2);
        const auto oldFrames = static_cast<std::ptrdiff_t>(edge - c.frame);
        EXPECT_TRUE(std::equal(heard.begin(), heard.begin() + oldFrames * 2,
                               old.pcm.begin() + static_cast<std::ptrdiff_t>(c.frame * 2)))
            << "the old song's sound to the end of its block";
        EXPECT_TRUE(std::equal(heard.begin() + oldFrames * 2, heard.end(),
                               fresh.pcm.begin() + static_cast<std::ptrdiff_t>(block * 884 * 2)))
            << "the new song's sound from block " << block;
        EXPECT_EQ(outputBlock(), block + (c.frame + frames - edge) / 884);
        EXPECT_GT(std::count_if(heard.begin() + oldFrames * 2, heard.end(), [](std::int16_t v) { return v != 0; }),
                  44100) << "silence proves nothing";
        musicStop();
    }
    // Nothing plays: nothing to swap.
    EXPECT_FALSE(musicSwapWith(faster.data(), static_cast<std::int32_t>(faster.size())));
    // A module that does not load leaves the old song playing.
    ASSERT_TRUE(musicStart());
    Song* playing = musicSong;
    const std::uint8_t garbage[64] = {1, 2, 3};
    EXPECT_FALSE(musicSwapWith(garbage, sizeof garbage));
    EXPECT_EQ(musicSong, playing);
    expectSameAsStraight(0, 735 * 20, "after a failed swap");
    musicStop();
}

TEST(SeekTest, PauseHoldsTheDeviceAndTheClockAndResumeGoesOnFromTheSameFrame) {
    const StraightRun& run = straightRun();
    ASSERT_TRUE(musicStart());
    ASSERT_TRUE(seekOutputToFrame(10 * 44100));
    advanceOutput(735 * 10);
    const std::int32_t clock = musicClock();
    pauseOutput(true);
    EXPECT_TRUE(outputPaused());
    std::vector<std::int16_t> heard;
    advanceOutput(735 * 30, appendPcm, &heard);
    EXPECT_TRUE(heard.empty()) << "a paused device plays nothing";
    EXPECT_EQ(musicClock(), clock);
    // A seek while paused moves the position but keeps the pause.
    ASSERT_TRUE(seekOutputToFrame(20 * 44100));
    EXPECT_EQ(musicClock(), run.clockAtBlock[20 * 44100 / 884]);
    advanceOutput(735 * 30, appendPcm, &heard);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(musicClock(), run.clockAtBlock[20 * 44100 / 884]);
    pauseOutput(false);
    EXPECT_FALSE(outputPaused());
    expectSameAsStraight(20 * 44100, 735 * 200, "after the pause");
    musicStop();
    // A new playback starts unpaused.
    pauseOutput(true);
    ASSERT_TRUE(musicStart());
    EXPECT_FALSE(outputPaused());
    musicStop();
}

}  // namespace
}  // namespace vandrix
