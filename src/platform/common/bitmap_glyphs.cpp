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
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    data::forEachCaptionGlyph(data::captionGlyphs, data::captionGlyphsSize, [&](const data::CaptionGlyph& g) {
        if (g.code < 32 || g.code > 255) return;
        glNewList(listBase + static_cast<std::uint32_t>(g.code - 32), GL_COMPILE);
        glBitmap(g.width, g.height, static_cast<GLfloat>(g.xorig), static_cast<GLfloat>(g.yorig),
                 static_cast<GLfloat>(g.advance), 0.0f, g.width > 0 ? g.rows : nullptr);
        glEndList();
    });
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

}  // namespace vandrix
