// The caption overlay: 42 timed lines of Windows-1250 text drawn with bitmap glyph lists.
#pragma once

#include <cstdint>

#include "data/captions.h"

namespace vandrix {

// The caption font: 256 reserved display-list names of which the first 224 hold the glyphs of
// codes 32 .. 255, and the demo time the driver stores before the captions are drawn.
struct CaptionFont {
    std::uint32_t listBase = 0;
    float time = 0.0f;
};

enum class CaptionKind : std::uint8_t {
    row,           // drawn with drawCaption: starts at the left edge of the picture area
    columnAndRow,  // drawn with drawCaptionAt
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

// Reserves the 256 list names and fills the glyph lists. Needs the current context.
void createCaptionFont(CaptionFont* font);

// Deletes the 224 glyph lists; call while the context that made them is still current.
void freeCaptionFont(CaptionFont* font);

// Opacity of a line at time t with the window start .. end: 0.75 at most, a quarter sine over
// the first and the last second. Only meaningful for start <= t < end.
float captionAlpha(float t, float start, float end);

// Draws text from the raster position (x, y), in normalised coordinates of the current viewport,
// with opacity alpha, whatever the time; the same state as drawCaption is expected.
void drawCaptionLine(const CaptionFont* font, float x, float y, float alpha, const char* text);

// Draw one line if the font's time lies in [start, end). The driver sets the picture-area
// viewport, identity matrices, blending on, lighting and texturing off before calling these.
void drawCaption(const CaptionFont* font, std::int32_t row, float start, float end, const char* text);
void drawCaptionAt(const CaptionFont* font, std::int32_t column, std::int32_t row, float start, float end,
                   const char* text);

// The raster position of a line in normalised coordinates of the picture area.
void captionPosition(const Caption& caption, float* x, float* y);

// All 42 lines, in table order.
void drawCaptions(const CaptionFont* font);

}  // namespace vandrix
