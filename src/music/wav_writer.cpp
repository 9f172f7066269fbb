/*
 * Writes 16-bit stereo PCM to a WAV file through OutputFile. wavOpen opens the output, gives it a
 * 256 KB stream buffer and writes a provisional header. wavAdd appends frames and counts them.
 * wavClose rewrites the header with the real count when the output can seek, then commits the
 * file. A failed write is recorded in the WavFile: later wavAdd calls return false, and wavClose
 * reports the failure and abandons the file.
 */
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
    // The cap keeps 36 plus the data size within 32 bits, and each frame is 4 bytes. Example: 1000
    // frames give 4000 data bytes and a RIFF size of 4036.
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
            // Each pass converts at most 2048 values. Example: 5000 frames (10000 values) go out
            // as four passes of 2048 values and one of 1808.
            const std::size_t n = values - at < sizeof bytes / 2 ? values - at : sizeof bytes / 2;
            for (std::size_t i = 0; i < n; ++i) put16(bytes + 2 * i, static_cast<std::uint16_t>(frames[at + i]));
            if (std::fwrite(bytes, 2, n, file) != n) return false;
            at += n;
        }
        return true;
    }
}

bool wavOpen(WavFile* wav, const std::string& path, std::uint32_t rate, std::string* error) {
    *wav = WavFile{};
    wav->rate = rate;
    wav->path = path;
    std::string reason;
    if (!outputOpen(&wav->out, path, &reason)) {
        // errno is saved before the reason string is copied, because that allocation may change
        // it, and it is restored for the caller.
        const int err = errno;
        if (error) *error = reason;
        errno = err;
        return false;
    }
    // Blocks of a few kilobytes go out in writes of 256 KB: a render writes tens of megabytes, and a
    // write call per block cost a fifth of its time. glibc takes the size only with the buffer.
    wav->buffer.resize(std::size_t{1} << 18);
    std::setvbuf(wav->out.file, wav->buffer.data(), _IOFBF, wav->buffer.size());
    std::uint8_t header[kWavHeaderBytes];
    // A seekable output gets a count of 0 here, which wavClose rewrites. One that cannot seek gets
    // the largest count now. A failed header write still returns true, and the failure surfaces in
    // wavAdd or wavClose.
    wavHeader(header, wav->out.seekable ? 0 : kWavMaxFrames, rate);
    if (std::fwrite(header, 1, sizeof header, wav->out.file) != sizeof header) {
        wav->failed = true;
        wav->error = errno;
    }
    return true;
}

bool wavAdd(WavFile* wav, const std::int16_t* frames, std::size_t count) {
    if (wav->failed || !wav->out.file) return false;
    // The cap is checked before anything is written, so frames never exceeds kWavMaxFrames and the
    // final header stays exact.
    if (wav->frames + count > kWavMaxFrames || !wavWriteFrames(wav->out.file, frames, count)) {
        wav->error = wav->frames + count > kWavMaxFrames ? EFBIG : errno;
        wav->failed = true;
        return false;
    }
    wav->frames += count;
    return true;
}

bool wavClose(WavFile* wav, std::string* error) {
    // Each failure path abandons the temporary file first and sets errno last, so the caller sees
    // the errno that was captured rather than one left behind by the cleanup.
    auto failed = [&](int err, const std::string& reason) {
        wavAbandon(wav);
        if (error) *error = reason;
        errno = err;
        return false;
    };
    if (!wav->out.file) return failed(EBADF, "cannot write " + wav->path + ": it is not open");
    if (wav->failed) return failed(wav->error, "cannot write " + wav->path + ": " + std::strerror(wav->error));
    if (wav->out.seekable) {
        std::uint8_t header[kWavHeaderBytes];
        wavHeader(header, wav->frames, wav->rate);
        if (std::fseek(wav->out.file, 0, SEEK_SET) != 0 ||
            std::fwrite(header, 1, sizeof header, wav->out.file) != sizeof header) {
            const int err = errno;
            return failed(err, "cannot write " + wav->path + ": " + std::strerror(err));
        }
    }
    std::string reason;
    if (!outputCommit(&wav->out, &reason)) {
        const int err = errno;
        return failed(err, reason);
    }
    return true;
}

void wavAbandon(WavFile* wav) { outputAbandon(&wav->out); }

}  // namespace vandrix
