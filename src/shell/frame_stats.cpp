/*
 * Turns frame swap times into report lines. frameStatsStart must come first and sets both spans
 * and the last-shown time to its start. Each frameStatsShown adds the time since the previous
 * frame to the current second and to the whole run. frameStatsTotal sums up the run to the last
 * frame shown.
 */
#include "shell/frame_stats.h"

#include <algorithm>
#include <cstdio>

namespace vandrix {

namespace {

constexpr double reportEvery = 1.0;  // seconds

// "59.8 fps, frame time mean 16.7 ms, worst 21.0 ms" for `frames` frames over `seconds`.
std::string rates(int frames, double seconds, double worst) {
    char line[128];
    // Zero frames or no elapsed time would divide by zero.
    if (frames == 0 || seconds <= 0.0) {
        std::snprintf(line, sizeof line, "no frame shown");
    } else {
        // For 60 frames over 1.004 s this gives 59.8 fps and a mean of 16.7 ms.
        std::snprintf(line, sizeof line, "%.1f fps, frame time mean %.1f ms, worst %.1f ms", frames / seconds,
                      seconds * 1000.0 / frames, worst * 1000.0);
    }
    return line;
}

}  // namespace

void frameStatsStart(FrameStats* stats, double now) {
    *stats = FrameStats{};
    stats->last = now;
    stats->second.start = now;
    stats->run.start = now;
}

std::string frameStatsShown(FrameStats* stats, double now) {
    const double frame = now - stats->last;
    stats->last = now;
    for (FrameStatsSpan* span : {&stats->second, &stats->run}) {
        ++span->frames;
        span->worst = std::max(span->worst, frame);
    }
    const double elapsed = now - stats->second.start;
    if (elapsed < reportEvery) return {};
    std::string line = "vandrix: " + rates(stats->second.frames, elapsed, stats->second.worst);
    // The next second starts at this frame, with its count and worst reset.
    stats->second = FrameStatsSpan{now, 0, 0.0};
    return line;
}

std::string frameStatsTotal(const FrameStats* stats) {
    const double elapsed = stats->last - stats->run.start;
    char head[64];
    std::snprintf(head, sizeof head, "vandrix: %d frames in %.1f s: ", stats->run.frames, elapsed);
    return head + rates(stats->run.frames, elapsed, stats->run.worst);
}

}  // namespace vandrix
