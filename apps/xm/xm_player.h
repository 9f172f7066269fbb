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

// The texts of an XM file's header: the song's title and the tracker that wrote the file, with
// the padding taken off and anything but printable ASCII shown as '?'.
struct SongNames {
    std::string title;
    std::string tracker;
};

// Reads and loads `path`. Null with a one-line reason in `error` when that fails. A file that ends
// early loads with the missing part silent, and `warning` (when given) says what was missing.
// `names` (when given) receives the header's texts.
Song* loadFile(const std::string& path, std::string* error, std::string* warning = nullptr,
               SongNames* names = nullptr);
// The same from a stream read to its end (standard input).
Song* loadStream(std::FILE* in, std::string* error, std::string* warning = nullptr, SongNames* names = nullptr);

// What `info` shows first.
struct SongSummary {
    SongNames names;
    std::uint64_t passFrames = 0;  // the length of one pass (passLength)
    bool passEnds = true;          // false: no pass ends within kMaxPassSeconds
};

// The song's summary (title, tracker, channels, the length of one pass) and its structure as text.
std::string describe(const Song& song, const SongSummary& summary);

// The length of one pass in output frames, as a render plays it, found by running the song's
// ticks without mixing them; kMaxPassSeconds when no pass ends before that (`ends` false then).
// The song is left at its start.
std::uint64_t passLength(Song* song, bool* ends = nullptr);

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

// Renders the first `frames` frames as renderWav does into a stream that cannot seek back (a
// pipe): the header, with the sizes of those frames, goes first. False with a reason in `error`
// when a write fails.
bool renderWavStream(Song* song, std::FILE* out, std::uint64_t frames, bool progress, std::string* error);

}  // namespace vandrix::xm
