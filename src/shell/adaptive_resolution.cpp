/*
 * Steps the drawing scale through adaptiveScales by timing batches of shown frames.
 * adaptiveResolutionFrame gathers frame times into a batch, records each batch's mean for its
 * level in known, and moves one level at a time through moveTo; adaptiveScale reads the current
 * level.
 */
#include "shell/adaptive_resolution.h"

namespace vandrix {

namespace {

constexpr double refresh = 1.0 / 60.0;
constexpr double longFrame = 0.025;
constexpr int framesPerDecision = 8;
constexpr double forgetAfter = 10.0;  // seconds

// Starts a fresh batch and skips timing the next frame, which rebuilds buffers at the new size.
void moveTo(AdaptiveResolution* adaptive, int level) {
    adaptive->level = level;
    adaptive->frames = 0;
    adaptive->seconds = 0.0;
    adaptive->settling = true;
}

}  // namespace

float adaptiveScale(const AdaptiveResolution* adaptive) { return adaptiveScales[adaptive->level]; }

bool adaptiveResolutionFrame(AdaptiveResolution* adaptive, double seconds) {
    if (adaptive->settling) {
        adaptive->settling = false;
        return false;
    }
    ++adaptive->frames;
    adaptive->seconds += seconds;
    adaptive->sinceForgotten += seconds;
    // A single frame over 25 ms forces an early decision.
    if (adaptive->frames < framesPerDecision && seconds <= longFrame) return false;
    const double mean = adaptive->seconds / adaptive->frames;
    const int level = adaptive->level;
    if (adaptive->sinceForgotten > forgetAfter) {
        for (double& k : adaptive->known) k = 0.0;
        adaptive->sinceForgotten = 0.0;
    }
    adaptive->known[level] = mean;
    const double below = level + 1 < adaptiveLevels ? adaptive->known[level + 1] : 0.0;
    const double above = level > 0 ? adaptive->known[level - 1] : 0.0;
    if (mean > refresh || seconds > longFrame) {
        // A higher level index draws smaller; if the smaller scale saves under a tenth, return to
        // the larger one.
        if (above != 0.0 && mean > 0.9 * above) {
            moveTo(adaptive, level - 1);
            return true;
        }
        if (level + 1 < adaptiveLevels && (below == 0.0 || below < 0.9 * mean)) {
            moveTo(adaptive, level + 1);
            return true;
        }
    } else if (level > 0) {
        // Pixel ratio estimate: level 1 to 0 gives (1/0.85)² ≈ 1.38, so a 10 ms mean predicts 13.8
        // ms, above 13.3 ms, and stays.
        const double grow = static_cast<double>(adaptiveScales[level - 1]) / adaptiveScales[level];
        if (mean * grow * grow < 0.8 * refresh) {
            moveTo(adaptive, level - 1);
            return true;
        }
    }
    // No move: begin a new batch at this level.
    adaptive->frames = 0;
    adaptive->seconds = 0.0;
    return false;
}

}  // namespace vandrix
