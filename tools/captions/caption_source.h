// Reading the caption source: the UTF-8 text file with one line per caption entry, giving its
// time, its place and its text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vandrix {

// The pen advances of the caption glyphs the program draws at the demo's own size (512 pixels
// across the picture area), by Windows-1250 byte; 0 where the glyph file has no glyph.
struct GlyphAdvances {
    int pixels[256] = {};
};

// The advances of a glyph file (data/glyphs.h). False when the bytes are not a whole glyph file.
bool glyphAdvancesOf(const unsigned char* file, std::size_t size, GlyphAdvances* advances);

// Converts the caption source to the caption file (data/captions.h): the places of entries 1 to
// 42, then their texts in Windows-1250, each followed by a NUL.
//
// Source format: blank lines and lines starting with '#' are ignored; every other line is one
// entry, in order 1 to 42, as six fields apart by spaces: the entry number, the start and the end
// in seconds (plain numbers, start before end), the row (0 to 16, the baseline of row r at 1 - (r
// + 1)/9 of the half height), the column (0 to 71, 1/72 of the width each, or '-' for a line that
// starts at the left edge) and the text to the end of the line. A text holds bytes from 32 to 255
// in Windows-1250 and does not end with a space. With `advances`, every byte of it must have a
// glyph, the line must end within the picture area's 512 pixels, and it must not run into another
// line shown on its row at the same time; without (a program that draws with the system's font)
// widths are not checked. A leading UTF-8 byte order mark and a trailing CR on each line (CRLF
// files) are dropped.
//
// On failure returns false, leaves `bytes` empty and appends one message per problem to `errors`,
// each starting with "<sourceName>:<line>:" and naming the entry it concerns.
bool buildCaptions(std::string_view source, std::string_view sourceName, const GlyphAdvances* advances,
                   std::string& bytes, std::vector<std::string>& errors);

}  // namespace vandrix
