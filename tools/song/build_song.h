// Builds the music library's in-memory Song from a parsed score, ready for the XM writer (or for
// the engine, to listen to a score without writing it).
#pragma once

#include <cstdint>
#include <string>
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

// The XM file vandrix-song writes for the score text: parsed (`name` is the file name in
// messages), built and written. Empty, with "name:N: what" or another reason in `error`, when the
// score has a mistake or the song does not fit the format. The parsed score goes to `score` when
// given.
std::vector<std::uint8_t> songFileFromText(const std::string& text, const std::string& name, std::string& error,
                                           Score* score = nullptr);

}  // namespace vandrix::songtool
