// The caption overlay: 42 timed lines of Windows-1250 text, where and when the frame shows them;
// the renderers draw them (frame_fixed.cpp, frame_shader.cpp).
#pragma once

#include <cstdint>

#include "data/captions.h"

namespace vandrix {

enum class CaptionKind : std::uint8_t {
    row,           // starts at the left edge of the picture area
    columnAndRow,  // starts at its column
};

struct Caption {
    CaptionKind kind;
    std::int32_t column;  // 1/72 of the picture width; only for CaptionKind::columnAndRow
    std::int32_t row;     // baseline at normalised y = 1 - (row + 1) / 9
    float start;          // seconds; drawn while start <= t < end
    float end;
    const char* text;     // NUL-terminated Windows-1250 bytes
};

// The caption table in drawing order.
const Caption* captionTable();

// Opacity of a line at time t with the window start .. end: 0.75 at most, a quarter sine over
// the first and the last second. Only meaningful for start <= t < end.
float captionAlpha(float t, float start, float end);

// The raster position of a line in normalised coordinates of the picture area.
void captionPosition(const Caption& caption, float* x, float* y);

}  // namespace vandrix
