#include "music/wav_writer.h"

#include <bit>
#include <cerrno>
#include <cstring>

namespace vandrix {

namespace {

void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

void wavHeader(std::uint8_t* h, std::uint64_t frames, std::uint32_t rate) {
    const auto dataBytes = static_cast<std::uint32_t>((frames < kWavMaxFrames ? frames : kWavMaxFrames) * 4);
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, 2);
    put32(h + 24, rate);
    put32(h + 28, rate * 4);
    put16(h + 32, 4);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
}

bool wavWriteFrames(std::FILE* file, const std::int16_t* frames, std::size_t count) {
    const std::size_t values = count * 2;
    if constexpr (std::endian::native == std::endian::little) {
        // The values are already in the file's byte order: written as they are, with no copy.
        return std::fwrite(frames, sizeof(std::int16_t), values, file) == values;
    } else {
        std::uint8_t bytes[4096];
        for (std::size_t at = 0; at < values;) {
            const std::size_t n = values - at < sizeof bytes / 2 ? values - at : sizeof bytes / 2;
            for (std::size_t i = 0; i < n; ++i) put16(bytes + 2 * i, static_cast<std::uint16_t>(frames[at + i]));
            if (std::fwrite(bytes, 2, n, file) != n) return false;
            at += n;
        }
        return true;
    }
}

bool wavOpen(WavFile* wav, const std::string& path, std::uint32_t rate) {
    *wav = WavFile{};
    wav->rate = rate;
    wav->path = path;
    wav->tempPath = path + ".tmp";
    wav->file = std::fopen(wav->tempPath.c_str(), "wb");
    if (!wav->file) return false;
    std::uint8_t header[kWavHeaderBytes];
    wavHeader(header, 0, rate);
    wav->failed = std::fwrite(header, 1, sizeof header, wav->file) != sizeof header;
    return true;
}

bool wavAdd(WavFile* wav, const std::int16_t* frames, std::size_t count) {
    if (wav->failed || !wav->file) return false;
    if (wav->frames + count > kWavMaxFrames || !wavWriteFrames(wav->file, frames, count)) {
        wav->error = wav->frames + count > kWavMaxFrames ? EFBIG : errno;
        wav->failed = true;
        return false;
    }
    wav->frames += count;
    return true;
}

bool wavClose(WavFile* wav) {
    if (!wav->file) return false;
    std::uint8_t header[kWavHeaderBytes];
    wavHeader(header, wav->frames, wav->rate);
    bool ok = !wav->failed && std::fseek(wav->file, 0, SEEK_SET) == 0 &&
              std::fwrite(header, 1, sizeof header, wav->file) == sizeof header && std::fflush(wav->file) == 0;
    int error = wav->failed ? wav->error : errno;
    const bool closed = std::fclose(wav->file) == 0;
    if (ok && !closed) error = errno;
    wav->file = nullptr;
    if (ok && closed && std::rename(wav->tempPath.c_str(), wav->path.c_str()) == 0) return true;
    if (ok && closed) error = errno;
    std::remove(wav->tempPath.c_str());
    errno = error;
    return false;
}

void wavAbandon(WavFile* wav) {
    if (wav->file) std::fclose(wav->file);
    wav->file = nullptr;
    if (!wav->tempPath.empty()) std::remove(wav->tempPath.c_str());
}

}  // namespace vandrix
