// The demo's caption table: the caption file (data/caption_file.h) made at build time from
// src/data/captions/captions.txt by vandrix-captions and embedded into vandrix_data, or one given
// while the demo plays.
#pragma once

#include <cstddef>

#include "data/caption_file.h"

namespace vandrix::data {

extern const unsigned char captionFile[];
extern const std::size_t captionFileSize;

}  // namespace vandrix::data

namespace vandrix {

// The caption table the demo shows, in drawing order: the embedded one, or the last one given to
// useCaptionFile.
const Caption* captionTable();

// Text of caption entry 1 to 42 (the caption table's numbering), or nullptr for any other entry.
const char* captionText(int entry);

// Makes the caption table that of the caption file in `bytes` (vandrix-captions output), which
// must stay until the next call. False, with the table as it was, when the bytes are not a
// caption file. Null goes back to the embedded captions.
bool useCaptionFile(const unsigned char* bytes, std::size_t size);

}  // namespace vandrix
