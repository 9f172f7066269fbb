// The live demo's adaptive resolution: how the drawing scale follows the frame times.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "shell/adaptive_resolution.h"

namespace vandrix {
namespace {

struct FrameRun {
    double ms;
    int frames;
};

// The level after frames of the given lengths, from full size.
int levelAfter(const std::vector<FrameRun>& runs) {
    AdaptiveResolution adaptive;
    for (const FrameRun& run : runs)
        for (int i = 0; i < run.frames; ++i) adaptiveResolutionFrame(&adaptive, run.ms / 1000.0);
    return adaptive.level;
}

// The level after frames whose length depends on the scale they are drawn at (ms by level),
// and the levels visited.
int levelWith(const std::vector<double>& msByLevel, int frames, int* lowest) {
    AdaptiveResolution adaptive;
    *lowest = 0;
    for (int i = 0; i < frames; ++i) {
        adaptiveResolutionFrame(&adaptive, msByLevel[static_cast<std::size_t>(adaptive.level)] / 1000.0);
        *lowest = std::max(*lowest, adaptive.level);
    }
    return adaptive.level;
}

TEST(AdaptiveResolution, StepsDownWhileFramesMissTheRefreshAndUpWhenThereIsRoom) {
    struct Case {
        const char* what;
        std::vector<FrameRun> runs;
        int level;
    };
    const Case cases[] = {
        {"frames within the refresh stay at full size", {{15.0, 200}}, 0},
        {"frames of 20 ms: one step down for every eight frames (and one settling)", {{20.0, 9}}, 1},
        {"frames that miss the refresh at any scale: back to full size", {{30.0, 200}}, 0},
        {"one frame over 25 ms steps down at once", {{10.0, 1}, {40.0, 1}}, 1},
        // At 0.85, 12 ms frames would be 12 * (1 / 0.85)^2 = 16.6 ms at full size: too close.
        {"back up only with a fifth of the refresh to spare", {{40.0, 2}, {12.0, 100}}, 1},
        {"back up when the larger frame still fits", {{40.0, 2}, {8.0, 100}}, 0},
        {"the first frame at a new level (its buffers made) is not timed", {{40.0, 2}, {60.0, 1}, {8.0, 100}}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(levelAfter(c.runs), c.level) << c.what;

    // Frame times as the scale makes them: where a smaller frame is faster it settles on the
    // first level that keeps the refresh; where scaling up costs what it saves (a software
    // rasteriser) it goes back to full size and stays there for the ten seconds it remembers.
    int lowest = 0;
    EXPECT_EQ(levelWith({24.0, 19.0, 15.0, 12.0, 10.0}, 300, &lowest), 2);
    EXPECT_EQ(lowest, 2) << "went lower than needed";
    EXPECT_EQ(levelWith({24.0, 25.0, 26.0, 26.0, 26.0}, 200, &lowest), 0) << "a lower scale that is no faster";
    EXPECT_EQ(lowest, 1);
    EXPECT_EQ(levelWith({30.0, 28.0, 27.0, 27.0, 27.0}, 200, &lowest), 0) << "a lower scale that is hardly faster";
    EXPECT_EQ(levelWith({40.0, 34.0, 29.0, 25.0, 21.0}, 300, &lowest), adaptiveLevels - 1)
        << "each step faster but none within the refresh: the lowest";
    AdaptiveResolution adaptive;
    EXPECT_EQ(adaptiveScale(&adaptive), 1.0f);
    adaptive.level = adaptiveLevels - 1;
    EXPECT_EQ(adaptiveScale(&adaptive), 0.5f);
}

}  // namespace
}  // namespace vandrix
