// The one WAV writer: 16-bit stereo PCM, for the programs and tests that write sound to files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "output_file.h"

namespace vandrix {

constexpr std::size_t kWavHeaderBytes = 44;
// A RIFF file counts its size in 32 bits.
constexpr std::uint64_t kWavMaxFrames = (0xffffffffull - 36) / 4;

// The 44-byte header of a file holding `frames` stereo 16-bit frames at `rate` Hz.
void wavHeader(std::uint8_t* header, std::uint64_t frames, std::uint32_t rate = 44100);

// Writes interleaved frames as little-endian values. False when the file takes fewer bytes.
bool wavWriteFrames(std::FILE* file, const std::int16_t* frames, std::size_t count);

// The file is written through OutputFile: a regular file under a temporary name, renamed to PATH
// only once every byte and the header are down, so a failed write (a full disk) never leaves a
// partial WAV under the name asked for; a device or a FIFO in place. On an output that cannot seek
// (a FIFO, a pipe) the header cannot be written again at the end: it counts the most frames the
// format holds, as streamed WAV files do, and readers stop at the end of the stream.
struct WavFile {
    OutputFile out;
    std::string path;
    std::vector<char> buffer;  // the file's output buffer, kept until it is closed
    std::uint64_t frames = 0;
    std::uint32_t rate = 44100;
    bool failed = false;
    int error = 0;  // errno of the first failed write
};

// Opens `path` for writing and puts the header in front. False (errno set, the reason in `error`
// when given) when it cannot be opened.
bool wavOpen(WavFile* wav, const std::string& path, std::uint32_t rate = 44100, std::string* error = nullptr);
// Appends frames; a failed write (or more frames than the format counts) is remembered.
bool wavAdd(WavFile* wav, const std::int16_t* frames, std::size_t count);
// Writes the header with the frame count, closes the file and puts it in place. False (errno set,
// the reason in `error` when given, the temporary file removed) when any write, the close or the
// rename failed.
bool wavClose(WavFile* wav, std::string* error = nullptr);
// Closes and removes the temporary file without keeping anything.
void wavAbandon(WavFile* wav);

}  // namespace vandrix
