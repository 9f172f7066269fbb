// The live demo's adaptive resolution: where frames miss the display's 60 Hz refresh, a renderer
// that draws at any size draws at a lower resolution (FrameRequest::scale) and shows the frame
// scaled up; where frames come easily again, it goes back up. Only the live demo uses it: capture
// always draws at the size asked.
#pragma once

namespace vandrix {

// The scales the resolution steps through, full size first.
inline constexpr float adaptiveScales[] = {1.0f, 0.85f, 0.7f, 0.6f, 0.5f};
inline constexpr int adaptiveLevels = static_cast<int>(sizeof adaptiveScales / sizeof adaptiveScales[0]);

struct AdaptiveResolution {
    int level = 0;        // index into adaptiveScales
    int frames = 0;       // frames timed at this level since the last decision
    double seconds = 0.0; // and their time
    bool settling = true; // the first frame at a level (which makes its buffers) is not timed
    // The mean frame time last measured at each level (0: not known), forgotten every ten
    // seconds as the scene changes: where drawing smaller and scaling up is no faster (a
    // software rasteriser, on which the stretch costs more than the smaller frame saves), the
    // level goes back up and stays.
    double known[sizeof adaptiveScales / sizeof adaptiveScales[0]] = {};
    double sinceForgotten = 0.0;  // seconds
};

// The scale to draw the next frame at.
float adaptiveScale(const AdaptiveResolution* adaptive);

// One frame shown `seconds` after the one before it. Every eight frames, or at once after a frame
// of more than 25 ms: when their mean missed the refresh, the level goes back up a step where it
// saves less than a tenth of the time last measured on the level above, and otherwise down a step
// unless the lower level was last measured no faster by a tenth; when the mean, grown by the
// larger frame's share of pixels, would still leave a fifth of the refresh to spare, it goes up
// a step. True when the level changed.
bool adaptiveResolutionFrame(AdaptiveResolution* adaptive, double seconds);

}  // namespace vandrix
