// Caption glyphs from the bitmaps rasterised at build time (tools/glyphs): one display list per
// code 32..255, each a single glBitmap that draws the glyph and advances the raster position.
// Shared by the sdl and offline backends.
#include <cstddef>
#include <cstdint>

#include "data/glyphs.h"
#include "platform/gl.h"
#include "platform/glyphs.h"

namespace vandrix {

void buildCaptionGlyphs(std::uint32_t listBase) {
    const unsigned char* p = data::captionGlyphs;
    const unsigned char* const end = p + data::captionGlyphsSize;
    if (data::captionGlyphsSize < 8 || p[0] != 'V' || p[1] != 'X' || p[2] != 'G' || p[3] != 'L') return;
    const int first = p[4] | p[5] << 8;
    const int count = p[6] | p[7] << 8;
    p += 8;

    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int i = 0; i < count; ++i) {
        if (end - p < 5) break;
        const int width = p[0];
        const int height = p[1];
        const auto xorig = static_cast<std::int8_t>(p[2]);
        const auto yorig = static_cast<std::int8_t>(p[3]);
        const int advance = p[4];
        p += 5;
        const std::ptrdiff_t bytes = static_cast<std::ptrdiff_t>((width + 7) / 8) * height;
        if (end - p < bytes) break;
        const int code = first + i;
        if (code >= 32 && code <= 255) {
            glNewList(listBase + static_cast<std::uint32_t>(code - 32), GL_COMPILE);
            glBitmap(width, height, xorig, yorig, static_cast<GLfloat>(advance), 0.0f, width > 0 ? p : nullptr);
            glEndList();
        }
        p += bytes;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

}  // namespace vandrix
