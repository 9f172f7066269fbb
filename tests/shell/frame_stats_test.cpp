// The live demo's frame counter (--stats): the lines it prints once a second and at the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/frame_stats.h"

namespace vandrix {
namespace {

// Shows frames of the given lengths (milliseconds) from time 100 s on; returns the lines printed.
std::vector<std::string> show(FrameStats* stats, const std::vector<double>& frames) {
    // The clock starts at 100 s rather than zero. With 15.625 ms frames, the 64th frame brings now
    // to exactly 101.0 and ends the first second.
    double now = 100.0;
    frameStatsStart(stats, now);
    std::vector<std::string> lines;
    for (double ms : frames) {
        now += ms / 1000.0;
        // An empty string means no line is due for this frame, so only non-empty lines are
        // collected.
        std::string line = frameStatsShown(stats, now);
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

std::vector<double> repeat(int count, double ms) { return std::vector<double>(static_cast<std::size_t>(count), ms); }

// a is taken by value, so joining leaves the caller's vector untouched.
std::vector<double> join(std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(FrameStats, OneLineEverySecondAndATotal) {
    struct Case {
        const char* what;
        std::vector<double> frames;
        std::vector<std::string> lines;
        std::string total;
    };
    // In the second case, 40 frames plus the 125 ms frame reach 750 ms, and 16 more reach exactly
    // 1 s. That gives 57 frames with a mean of 1000 / 57 = 17.5 ms.
    const Case cases[] = {
        // Frames of 1/64 s (15.625 ms) keep the sums exact.
        {"steady: the line comes with the frame that ends the second",
         repeat(130, 15.625),
         {"vandrix: 64.0 fps, frame time mean 15.6 ms, worst 15.6 ms",
          "vandrix: 64.0 fps, frame time mean 15.6 ms, worst 15.6 ms"},
         "vandrix: 130 frames in 2.0 s: 64.0 fps, frame time mean 15.6 ms, worst 15.6 ms"},
        {"one slow frame is the worst of its second and of the run, not of the next second",
         join(join(repeat(40, 15.625), {125.0}), repeat(80, 15.625)),
         {"vandrix: 57.0 fps, frame time mean 17.5 ms, worst 125.0 ms",
          "vandrix: 64.0 fps, frame time mean 15.6 ms, worst 15.6 ms"},
         "vandrix: 121 frames in 2.0 s: 60.5 fps, frame time mean 16.5 ms, worst 125.0 ms"},
        {"a frame longer than a second gives its own line",
         {1500.0, 10.0},
         {"vandrix: 0.7 fps, frame time mean 1500.0 ms, worst 1500.0 ms"},
         "vandrix: 2 frames in 1.5 s: 1.3 fps, frame time mean 755.0 ms, worst 1500.0 ms"},
        {"no frame at all", {}, {}, "vandrix: 0 frames in 0.0 s: no frame shown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh counter.
        FrameStats stats;
        EXPECT_EQ(show(&stats, c.frames), c.lines);
        // The total covers every frame, including those after the last full second. For example,
        // 130 frames take 2.03125 s, which is 64.0 fps.
        EXPECT_EQ(frameStatsTotal(&stats), c.total);
    }
}

}  // namespace
}  // namespace vandrix
