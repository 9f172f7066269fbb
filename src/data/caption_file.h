// The caption file: the 42 caption lines, when and where each is shown and its Windows-1250
// text, as vandrix-captions makes it from src/data/captions/captions.txt. Little-endian: 42 places
// of 17 bytes, entry 1 first (kind: 0 row only, 1 column and row; column and row as 32-bit signed
// integers; start and end as 32-bit floats), then the 42 texts one after another, each ended by a
// NUL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vandrix {

inline constexpr int captionCount = 42;
inline constexpr std::size_t captionPlaceBytes = 17;

enum class CaptionKind : std::uint8_t {
    row,           // starts at the left edge of the picture area
    columnAndRow,  // starts at its column
};

// One line of the caption table.
struct Caption {
    CaptionKind kind;
    std::int32_t column;  // 1/72 of the picture width; only for CaptionKind::columnAndRow
    std::int32_t row;     // baseline at normalised y = 1 - (row + 1) / 9
    float start;          // seconds; drawn while start <= t < end
    float end;
    const char* text;     // NUL-terminated Windows-1250 bytes
};

// Reads a caption file into the 42 entries of `table`, whose texts then point into `bytes`. False,
// with `table` untouched, when the bytes are not a caption file of 42 entries.
bool readCaptionFile(const unsigned char* bytes, std::size_t size, Caption* table);

// The caption file of a table of 42 entries, the column written as 0 for CaptionKind::row: what
// readCaptionFile reads back into the same table.
std::string writeCaptionFile(const Caption* table);

}  // namespace vandrix
