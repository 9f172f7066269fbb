// The caption overlay: how the frame places and fades the lines of the caption table
// (data/captions.h); the renderers draw them (frame_fixed.cpp, frame_shader.cpp).
#pragma once

#include "data/captions.h"

namespace vandrix {

// Opacity of a line at time t with the window start .. end: 0.75 at most, a quarter sine over
// the first and the last second. Only meaningful for start <= t < end.
float captionAlpha(float t, float start, float end);

// The raster position of a line in normalised coordinates of the picture area.
void captionPosition(const Caption& caption, float* x, float* y);

}  // namespace vandrix
