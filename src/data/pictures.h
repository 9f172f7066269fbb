// The demo's picture table: the picture file (data/picture_file.h) made at build time from
// src/data/pictures/pictures.txt by vandrix-pictures and embedded into vandrix_data, or one given
// while the demo plays.
#pragma once

#include <cstddef>

#include "data/picture_file.h"

namespace vandrix::data {

extern const unsigned char pictureTableFile[];
extern const std::size_t pictureTableFileSize;

}  // namespace vandrix::data

namespace vandrix {

// The picture table the demo shows: the embedded one, or the last one given to usePictureFile.
const PictureTable& pictureTable();

// Makes the picture table that of the picture file in `bytes` (vandrix-pictures output). False,
// with the table as it was, when the bytes are not a picture file. Null goes back to the embedded
// table.
bool usePictureFile(const unsigned char* bytes, std::size_t size);

}  // namespace vandrix
