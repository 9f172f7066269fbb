// Rasterises the caption glyphs for the codes 32..255 of Windows-1250 into the glyph file that
// the sdl and offline backends embed and turn into glBitmap display lists, or, with --smooth, into
// the file of anti-aliased glyphs at several larger sizes that the shader renderer draws large
// frames with.
//   vandrix-glyphs FONT.ttf PIXEL_HEIGHT OUTPUT
//   vandrix-glyphs --smooth FONT.ttf PIXEL_HEIGHT[,PIXEL_HEIGHT...] OUTPUT
//
// Glyph file, little-endian: "VXGL", u16 first code (32), u16 glyph count (224), then per code:
//   u8 width, u8 height, i8 xorig, i8 yorig, u8 advance, then height rows of (width + 7) / 8
//   bytes, bottom row first, most significant bit leftmost: exactly what glBitmap takes with an
//   unpack alignment of 1. xorig and yorig place the bitmap relative to the raster position
//   (the pen on the baseline); advance is the pen movement in whole pixels.
//
// Smooth glyph file, little-endian: "VXGS", u8 number of sizes, then per size in ascending order:
//   u16 pixel height, u32 byte count of what follows for this size, then per code the same five
//   bytes as above and width * height coverage bytes (0 none .. 255 full), bottom row first.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_line.h"
#include "cp1250.h"

namespace {

int fail(const char* what, const char* detail) {
    std::fprintf(stderr, "vandrix-glyphs: %s%s\n", what, detail);
    return 1;
}

constexpr int firstCode = 32;
constexpr int glyphCount = 224;

// Appends the glyph table of one pixel height: monochrome rows for glBitmap, or coverage bytes.
int appendGlyphs(FT_Face face, int pixelHeight, bool smooth, std::vector<unsigned char>* out) {
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelHeight)) != 0) return fail("cannot size font", "");
    for (int code = firstCode; code < firstCode + glyphCount; ++code) {
        const std::uint32_t unicode = vandrix::unicodeFromCp1250(static_cast<unsigned char>(code));
        const FT_UInt index = unicode ? FT_Get_Char_Index(face, unicode) : 0;
        if (unicode == 0 || (index == 0 && unicode != 0x20)) {
            // No character at this code (or none in the font): an empty glyph that does not move.
            out->insert(out->end(), {0, 0, 0, 0, 0});
            continue;
        }
        const FT_Int32 flags = smooth ? FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL : FT_LOAD_RENDER | FT_LOAD_TARGET_MONO;
        if (FT_Load_Glyph(face, index, flags) != 0) {
            return fail("cannot render glyph of code ", std::to_string(code).c_str());
        }
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        const unsigned char mode = smooth ? FT_PIXEL_MODE_GRAY : FT_PIXEL_MODE_MONO;
        if (bitmap.pixel_mode != mode && bitmap.rows != 0) {
            return fail("font gave no bitmap of the kind asked for, code ", std::to_string(code).c_str());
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
        out->push_back(static_cast<unsigned char>(width));
        out->push_back(static_cast<unsigned char>(height));
        out->push_back(static_cast<unsigned char>(static_cast<std::int8_t>(xorig)));
        out->push_back(static_cast<unsigned char>(static_cast<std::int8_t>(yorig)));
        out->push_back(static_cast<unsigned char>(advance));
        const int rowBytes = smooth ? width : (width + 7) / 8;
        for (int row = height - 1; row >= 0; --row) {
            const unsigned char* src = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
            for (int i = 0; i < rowBytes; ++i) out->push_back(src[i]);
        }
    }
    return 0;
}

bool parseHeights(const char* text, std::vector<int>* heights) {
    std::string list(text);
    std::size_t at = 0;
    while (at <= list.size()) {
        const std::size_t comma = list.find(',', at);
        const std::string item = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        std::uint64_t h = 0;
        if (!vandrix::parsePlainCount(item, 200, &h) || h == 0) return false;
        if (!heights->empty() && static_cast<int>(h) <= heights->back()) return false;
        heights->push_back(static_cast<int>(h));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return !heights->empty() && heights->size() < 256;
}

}  // namespace

int main(int argc, char** argv) {
    const bool smooth = argc == 5 && std::string(argv[1]) == "--smooth";
    if (argc != 4 && !smooth) {
        std::fprintf(stderr,
                     "usage: vandrix-glyphs FONT.ttf PIXEL_HEIGHT OUTPUT\n"
                     "       vandrix-glyphs --smooth FONT.ttf PIXEL_HEIGHT[,PIXEL_HEIGHT...] OUTPUT\n");
        return 2;
    }
    const char* fontPath = argv[smooth ? 2 : 1];
    const char* heightText = argv[smooth ? 3 : 2];
    const char* outputPath = argv[smooth ? 4 : 3];
    std::vector<int> heights;
    if (!parseHeights(heightText, &heights) || (!smooth && (heights.size() != 1 || heights[0] > 100))) {
        std::fprintf(stderr, "vandrix-glyphs: PIXEL_HEIGHT is %s, not '%s'\n",
                     smooth ? "a list of rising whole numbers from 1 to 200" : "a whole number from 1 to 100",
                     heightText);
        return 2;
    }
    if (!vandrix::checkFiles("vandrix-glyphs", {fontPath}, outputPath)) return 1;

    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) return fail("cannot start FreeType", "");
    FT_Face face;
    if (FT_New_Face(library, fontPath, 0, &face) != 0) return fail("cannot open font ", fontPath);

    std::vector<unsigned char> out;
    int status = 0;
    if (smooth) {
        out = {'V', 'X', 'G', 'S', static_cast<unsigned char>(heights.size())};
        for (int h : heights) {
            std::vector<unsigned char> table;
            status = appendGlyphs(face, h, true, &table);
            if (status != 0) break;
            const std::uint32_t bytes = static_cast<std::uint32_t>(table.size());
            out.insert(out.end(), {static_cast<unsigned char>(h & 0xFF), static_cast<unsigned char>(h >> 8),
                                   static_cast<unsigned char>(bytes), static_cast<unsigned char>(bytes >> 8),
                                   static_cast<unsigned char>(bytes >> 16), static_cast<unsigned char>(bytes >> 24)});
            out.insert(out.end(), table.begin(), table.end());
        }
    } else {
        out = {'V', 'X', 'G', 'L', firstCode & 0xFF, firstCode >> 8, glyphCount & 0xFF, glyphCount >> 8};
        status = appendGlyphs(face, heights[0], false, &out);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (status != 0) return status;

    const std::string tmp = std::string(outputPath) + ".tmp";
    std::FILE* file = std::fopen(tmp.c_str(), "wb");
    if (!file) return fail("cannot write ", tmp.c_str());
    bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    ok = (std::fclose(file) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), outputPath) != 0) {
        std::remove(tmp.c_str());
        return fail("cannot write ", outputPath);
    }
    return 0;
}
