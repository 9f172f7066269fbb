// Builds the music library's in-memory Song from a parsed score, ready for the XM writer (or for
// the engine, to listen to a score without writing it).
#pragma once

#include <cstdint>
#include <vector>

#include "music/song.h"
#include "score.h"

namespace vandrix::songtool {

// Owns the arrays a Song built from the score points to.
struct SongStorage {
    Song song{};
    std::vector<Pattern> patterns;
    std::vector<std::vector<Cell>> cells;
    std::vector<Instrument> instruments;
    std::vector<Sample> samples;
    std::vector<std::vector<std::int16_t>> data;
};

// Fills `storage.song` from the score. The song points into `storage`, which must outlive it.
void buildSong(const Score& score, SongStorage& storage);

}  // namespace vandrix::songtool
