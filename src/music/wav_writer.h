// The one WAV writer: 16-bit stereo PCM, for the programs and tests that write sound to files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vandrix {

constexpr std::size_t kWavHeaderBytes = 44;
// A RIFF file counts its size in 32 bits.
constexpr std::uint64_t kWavMaxFrames = (0xffffffffull - 36) / 4;

// The 44-byte header of a file holding `frames` stereo 16-bit frames at `rate` Hz.
void wavHeader(std::uint8_t* header, std::uint64_t frames, std::uint32_t rate = 44100);

// Writes interleaved frames as little-endian values. False when the file takes fewer bytes.
bool wavWriteFrames(std::FILE* file, const std::int16_t* frames, std::size_t count);

struct WavFile {
    std::FILE* file = nullptr;
    std::uint64_t frames = 0;
    std::uint32_t rate = 44100;
    bool failed = false;
};

// Opens `path` for writing and puts a header for no frames in front. False when it cannot be opened.
bool wavOpen(WavFile* wav, const std::string& path, std::uint32_t rate = 44100);
// Appends frames; a failed write (or more frames than the format counts) is remembered.
bool wavAdd(WavFile* wav, const std::int16_t* frames, std::size_t count);
// Writes the header with the frame count and closes the file. False when any write failed.
bool wavClose(WavFile* wav);

}  // namespace vandrix
