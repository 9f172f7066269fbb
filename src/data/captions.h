// The demo's 42 caption texts: NUL-terminated Windows-1250 strings, generated at build time from
// src/data/captions/captions.txt by vandrix-captions and embedded into vandrix_data.
#pragma once

#include <cstddef>

namespace vandrix::data {

// The texts one after another, each with its NUL, entry 1 first.
extern const unsigned char captionBytes[];
extern const std::size_t captionBytesSize;

}  // namespace vandrix::data

namespace vandrix {

inline constexpr int captionCount = 42;

// Byte length of every caption text in Windows-1250, without the terminating NUL; entry 1 first.
// vandrix-captions refuses to build texts that do not have exactly these lengths, so the caption
// table may rely on them.
inline constexpr int captionLengths[captionCount] = {
    15, 19, 20, 8,  20, 18, 28, 23, 20, 16, 19, 28, 25, 23, 18, 8,  37, 31, 23, 23, 29,
    15, 24, 7,  20, 16, 14, 22, 17, 11, 11, 16, 19, 12, 17, 15, 28, 25, 13, 21, 23, 23,
};

// Text of caption entry 1 to 42 (the caption table's numbering), or nullptr for any other entry.
const char* captionText(int entry);

// Makes captionText read the texts from `bytes` instead of the embedded ones: texts laid out as
// captionBytes (vandrix-captions output, every text of its captionLengths length), which must stay
// until the next call. Null goes back to the embedded texts.
void useCaptionBytes(const unsigned char* bytes);

}  // namespace vandrix
