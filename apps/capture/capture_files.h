// Files of the capture: SHA-256, files written through OutputFile (under a unique temporary name,
// renamed only once every byte is down; a device or a FIFO in place), and the WAV.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "music/wav_writer.h"
#include "output_file.h"

namespace vandrix {

struct Sha256 {
    std::uint32_t state[8];
    std::uint64_t length;
    std::uint8_t block[64];
    std::size_t used;
};

void sha256Start(Sha256* sha);
// The SHA instructions of the processor are used where it has them; false forces the portable
// code (the tests run both).
extern bool sha256AllowExtensions;
void sha256Add(Sha256* sha, const void* data, std::size_t size);
std::string sha256Hex(Sha256* sha);  // finishes the hash

// A file written through OutputFile and put in place by commitFile. Every write is checked; the
// first failure is kept in `error` and the temporary file is removed by abandonFile.
struct SafeFile {
    OutputFile out;
    std::string error;
};

bool openSafeFile(SafeFile* f, const std::string& path);
bool writeSafeFile(SafeFile* f, const void* data, std::size_t size);
bool commitFile(SafeFile* f);
void abandonFile(SafeFile* f);

// Writes `size` bytes to `path` through a temporary file. False with the reason in `error`.
bool writeWholeFile(const std::string& path, const void* data, std::size_t size, std::string* error);

// The WAV: 16-bit stereo PCM at 44100 Hz through the shared WAV writer (put in place when whole),
// with the SHA-256 of its PCM bytes. The first failure is kept in `error`.
struct WavWriter {
    WavFile file;
    std::uint64_t frames = 0;
    Sha256 sha{};
    std::string error;
};

bool startWav(WavWriter* wav, const std::string& path);
bool addWavFrames(WavWriter* wav, const std::int16_t* frames, std::uint32_t count);
bool finishWav(WavWriter* wav);
// Removes the unfinished WAV.
void abandonWav(WavWriter* wav);

}  // namespace vandrix
