// Rasterises the caption glyphs for the codes 32..255 of Windows-1250 into the glyph file that
// the sdl and offline backends embed and turn into glBitmap display lists.
//   vandrix-glyphs FONT.ttf PIXEL_HEIGHT OUTPUT
//
// Glyph file, little-endian: "VXGL", u16 first code (32), u16 glyph count (224), then per code:
//   u8 width, u8 height, i8 xorig, i8 yorig, u8 advance, then height rows of (width + 7) / 8
//   bytes, bottom row first, most significant bit leftmost: exactly what glBitmap takes with an
//   unpack alignment of 1. xorig and yorig place the bitmap relative to the raster position
//   (the pen on the baseline); advance is the pen movement in whole pixels.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cp1250.h"

namespace {

int fail(const char* what, const char* detail) {
    std::fprintf(stderr, "vandrix-glyphs: %s%s\n", what, detail);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: vandrix-glyphs FONT.ttf PIXEL_HEIGHT OUTPUT\n");
        return 2;
    }
    const int pixelHeight = std::atoi(argv[2]);
    if (pixelHeight <= 0 || pixelHeight > 100) return fail("bad pixel height ", argv[2]);

    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) return fail("cannot start FreeType", "");
    FT_Face face;
    if (FT_New_Face(library, argv[1], 0, &face) != 0) return fail("cannot open font ", argv[1]);
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelHeight)) != 0) return fail("cannot size font ", argv[1]);

    constexpr int firstCode = 32;
    constexpr int glyphCount = 224;
    std::vector<unsigned char> out = {'V', 'X', 'G', 'L', firstCode & 0xFF, firstCode >> 8, glyphCount & 0xFF,
                                      glyphCount >> 8};
    for (int code = firstCode; code < firstCode + glyphCount; ++code) {
        const std::uint32_t unicode = vandrix::unicodeFromCp1250(static_cast<unsigned char>(code));
        const FT_UInt index = unicode ? FT_Get_Char_Index(face, unicode) : 0;
        if (unicode == 0 || (index == 0 && unicode != 0x20)) {
            // No character at this code (or none in the font): an empty glyph that does not move.
            out.insert(out.end(), {0, 0, 0, 0, 0});
            continue;
        }
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
            return fail("cannot render glyph of code ", std::to_string(code).c_str());
        }
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO && bitmap.rows != 0) {
            return fail("font gave no monochrome bitmap for code ", std::to_string(code).c_str());
        }
        const int width = static_cast<int>(bitmap.width);
        const int height = static_cast<int>(bitmap.rows);
        const int advance = static_cast<int>((slot->advance.x + 32) >> 6);
        const int xorig = -slot->bitmap_left;
        const int yorig = height - slot->bitmap_top;
        if (width > 255 || height > 255 || advance < 0 || advance > 255 || xorig < -128 || xorig > 127 ||
            yorig < -128 || yorig > 127) {
            return fail("glyph too large for the glyph file, code ", std::to_string(code).c_str());
        }
        out.push_back(static_cast<unsigned char>(width));
        out.push_back(static_cast<unsigned char>(height));
        out.push_back(static_cast<unsigned char>(static_cast<std::int8_t>(xorig)));
        out.push_back(static_cast<unsigned char>(static_cast<std::int8_t>(yorig)));
        out.push_back(static_cast<unsigned char>(advance));
        const int rowBytes = (width + 7) / 8;
        for (int row = height - 1; row >= 0; --row) {
            const unsigned char* src = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
            for (int i = 0; i < rowBytes; ++i) out.push_back(src[i]);
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    const std::string tmp = std::string(argv[3]) + ".tmp";
    std::FILE* file = std::fopen(tmp.c_str(), "wb");
    if (!file) return fail("cannot write ", tmp.c_str());
    bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    ok = (std::fclose(file) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), argv[3]) != 0) {
        std::remove(tmp.c_str());
        return fail("cannot write ", argv[3]);
    }
    return 0;
}
