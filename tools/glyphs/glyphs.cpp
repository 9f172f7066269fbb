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

namespace {

// Unicode of the Windows-1250 codes 128..255; 0 where the code page has no character.
constexpr std::uint16_t cp1250High[128] = {
    0x20AC, 0,      0x201A, 0,      0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0,      0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0,      0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  // 98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // A8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // F8
};

std::uint32_t unicodeOf(int code) { return code < 128 ? static_cast<std::uint32_t>(code) : cp1250High[code - 128]; }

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
        const std::uint32_t unicode = unicodeOf(code);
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
