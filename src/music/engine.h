// The playback engine: advances a song one tick at a time.
#pragma once

#include <cstdint>

#include "music/song.h"

namespace vandrix {

void tickSong(Song* song);
void startRow(Song* song);
void continueRow(Song* song);
void setTempo(Song* song, std::int32_t bpm);

}  // namespace vandrix

namespace vandrix {

// Resets the song's playback state to its start, zeroes its channels and links channel c to voice c.
void resetSongPlayback(Song* song);

}  // namespace vandrix
