// The glyph seam: the caption font as OpenGL display lists.
#pragma once

#include <cstdint>

namespace vandrix {

// Fills the 224 display lists listBase .. listBase + 223 with the caption glyphs of the
// Windows-1250 codes 32 .. 255, one list per code. Each list draws the glyph's bitmap at the
// current raster position and moves the raster position on by the glyph's advance.
// Needs a current OpenGL context; the lists must already be reserved (glGenLists).
void buildCaptionGlyphs(std::uint32_t listBase);

}  // namespace vandrix
