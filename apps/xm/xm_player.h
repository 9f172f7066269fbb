// The parts of vandrix-xm that the tests use too: reading a file into a song, describing it, finding
// the end of one pass through it, and rendering it to a WAV file through the offline output.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "music/song.h"

namespace vandrix::xm {

// Files larger than this are refused before they are read.
constexpr std::uint64_t kMaxFileBytes = 64u << 20;
// A render or a live play of one pass never runs longer than this.
constexpr std::uint32_t kMaxPassSeconds = 15 * 60;

// Reads and loads `path`. Null with a one-line reason in `error` when that fails. A file that ends
// early loads with the missing part silent, and `warning` (when given) says what was missing.
Song* loadFile(const std::string& path, std::string* error, std::string* warning = nullptr);

// The song's structure as text.
std::string describe(const Song& song);

// Watches the ticks of the song played through the output and finds where one pass ends: the first
// row start that comes back, across an order change, to an order position and row already played.
// A pattern loop inside one order position does not end the pass.
void trackPass(Song* song);
// The output frame at which the pass ends, or -1 while it has not been found.
std::int64_t passEndFrame();

struct RenderOptions {
    double seconds = -1;  // below 0: one pass of the song
    bool progress = false;
};

// Renders block by block as the output's refills mix, 44100 Hz 16-bit stereo, into a WAV file. False with a reason in `error` when the file cannot be written.
bool renderWav(Song* song, const std::string& path, const RenderOptions& options, std::string* error,
               std::uint64_t* framesWritten = nullptr);

}  // namespace vandrix::xm
