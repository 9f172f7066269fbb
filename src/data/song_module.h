// The demo's song: an XM module written at build time by vandrix-song (tools/song) from the score
// src/data/song/song.score, embedded into vandrix_data.
#pragma once

#include <cstddef>

namespace vandrix::data {

extern const unsigned char songModule[];
extern const std::size_t songModuleSize;

}  // namespace vandrix::data
