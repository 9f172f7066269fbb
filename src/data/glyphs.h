// The caption glyphs rasterised at build time (tools/glyphs): the glyph file of the codes
// 32..255 of Windows-1250, laid out as tools/glyphs/glyphs.cpp describes.
#pragma once

#include <cstddef>

namespace vandrix::data {

extern const unsigned char captionGlyphs[];
extern const std::size_t captionGlyphsSize;

// The same glyphs anti-aliased at several larger pixel heights ("VXGS" file).
extern const unsigned char captionGlyphsSmooth[];
extern const std::size_t captionGlyphsSmoothSize;

}  // namespace vandrix::data
