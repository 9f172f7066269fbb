// The caption glyphs rasterised at build time (tools/glyphs): the glyph file of the codes
// 32..255 of Windows-1250, laid out as tools/glyphs/glyphs.cpp describes.
#pragma once

#include <cstddef>
#include <cstring>

namespace vandrix::data {

extern const unsigned char captionGlyphs[];
extern const std::size_t captionGlyphsSize;

// The same glyphs anti-aliased at several larger pixel heights ("VXGS" file).
extern const unsigned char captionGlyphsSmooth[];
extern const std::size_t captionGlyphsSmoothSize;

// One glyph of a glyph file: its box, its origin, the pen's advance and its rows, bottom row first,
// (width + 7) / 8 bytes each, most significant bit left.
struct CaptionGlyph {
    int code;
    int width;
    int height;
    int xorig;
    int yorig;
    int advance;
    const unsigned char* rows;
};

// Calls use(glyph) for each whole glyph of a glyph file, in order. False when `file` is not a glyph
// file or ends inside a glyph (the glyphs before that one were given).
template <class Use>
bool forEachCaptionGlyph(const unsigned char* file, std::size_t size, Use use) {
    if (size < 8 || std::memcmp(file, "VXGL", 4) != 0) return false;
    const int first = file[4] | file[5] << 8;
    const int count = file[6] | file[7] << 8;
    std::size_t at = 8;
    for (int i = 0; i < count; ++i) {
        if (size - at < 5) return false;
        const unsigned char* p = file + at;
        const CaptionGlyph glyph{first + i, p[0], p[1], static_cast<signed char>(p[2]), static_cast<signed char>(p[3]),
                                 p[4], p + 5};
        const std::size_t bytes = static_cast<std::size_t>((glyph.width + 7) / 8) * static_cast<std::size_t>(glyph.height);
        if (size - at - 5 < bytes) return false;
        use(glyph);
        at += 5 + bytes;
    }
    return true;
}

}  // namespace vandrix::data
