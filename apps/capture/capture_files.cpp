/*
 * Computes SHA-256 incrementally, writes files through OutputFile so a failed write leaves no
 * partial file in place, and writes the capture's WAV while hashing its PCM. A Sha256 buffers up
 * to 63 bytes between calls and compresses whole 64-byte blocks either in portable code or with
 * the x86 SHA instructions, chosen on each call. SafeFile and WavWriter keep the first failure's
 * message in their error field; a caller opens, writes, then either commits or abandons.
 */
#include "apps/capture/capture_files.h"

#include "music/wav_writer.h"

#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define VANDRIX_SHA_EXTENSIONS 1
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace vandrix {

static_assert(std::endian::native == std::endian::little, "the WAV samples are written as they lie in memory");

bool sha256AllowExtensions = true;

namespace {

constexpr std::uint32_t roundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Compresses one 64-byte block into the eight state words: the block is read as sixteen big-endian
// words, expanded to 64, run through 64 rounds, and the result is added to the incoming state.
void compressPortable(std::uint32_t* state, const std::uint8_t* p) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
        w[i] = static_cast<std::uint32_t>(p[4 * i]) << 24 | static_cast<std::uint32_t>(p[4 * i + 1]) << 16 |
               static_cast<std::uint32_t>(p[4 * i + 2]) << 8 | p[4 * i + 3];
    }
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t t1 =
            h + (std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25)) + ((e & f) ^ (~e & g)) + roundConstants[i] + w[i];
        const std::uint32_t t2 = (std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

#if VANDRIX_SHA_EXTENSIONS
// The same compression on the processor's SHA extensions, four rounds per step; the state is
// kept as the two halves ABEF and CDGH that the instructions work on.
__attribute__((target("sha,sse4.1,ssse3"))) void compressExtensions(std::uint32_t* state, const std::uint8_t* p,
                                                                    std::size_t blocks) {
    // Reverses the bytes of each 32-bit lane so the big-endian message words load as integers.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // Repacks the state from A..H order into the ABEF and CDGH halves the instructions expect; the
    // mirror shuffles after the loop undo this before storing.
    __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    tmp = _mm_shuffle_epi32(tmp, 0xB1);
    state1 = _mm_shuffle_epi32(state1, 0x1B);
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);
    for (; blocks > 0; --blocks, p += 64) {
        const __m128i abef = state0;
        const __m128i cdgh = state1;
        __m128i w[16];
        // Sixteen steps of four rounds: the first four steps load message words from the block,
        // and each later step derives four words from the previous four groups.
        for (int g = 0; g < 16; ++g) {
            if (g < 4) {
                w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * g)), byteSwap);
            } else {
                const __m128i sum = _mm_add_epi32(_mm_sha256msg1_epu32(w[g - 4], w[g - 3]),
                                                  _mm_alignr_epi8(w[g - 1], w[g - 2], 4));
                w[g] = _mm_sha256msg2_epu32(sum, w[g - 1]);
            }
            __m128i msg =
                _mm_add_epi32(w[g], _mm_loadu_si128(reinterpret_cast<const __m128i*>(roundConstants + 4 * g)));
            state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
            // sha256rnds2 runs two rounds on the low two words of msg; this moves the upper two
            // words down for the next two rounds.
            msg = _mm_shuffle_epi32(msg, 0x0E);
            state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
        }
        state0 = _mm_add_epi32(state0, abef);
        state1 = _mm_add_epi32(state1, cdgh);
    }
    tmp = _mm_shuffle_epi32(state0, 0x1B);
    state1 = _mm_shuffle_epi32(state1, 0xB1);
    state0 = _mm_blend_epi16(tmp, state1, 0xF0);
    state1 = _mm_alignr_epi8(state1, tmp, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), state1);
}

bool hasShaExtensions() {
    // CPUID is queried once and the answer cached for the life of the process; the intrinsics also
    // need SSE4.1 and SSSE3, so all three flags must be set.
    static const bool has = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
        const bool sse41 = (c & (1u << 19)) != 0;
        const bool ssse3 = (c & (1u << 9)) != 0;
        if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
        return sse41 && ssse3 && (b & (1u << 29)) != 0;
    }();
    return has;
}
#endif

void compress(Sha256* sha, const std::uint8_t* p, std::size_t blocks) {
#if VANDRIX_SHA_EXTENSIONS
    // The flag is read on every call, so tests can switch paths between hashes; only the processor
    // check is cached.
    if (sha256AllowExtensions && hasShaExtensions()) {
        compressExtensions(sha->state, p, blocks);
        return;
    }
#endif
    for (; blocks > 0; --blocks, p += 64) compressPortable(sha->state, p);
}

std::string describeErrno(int err) { return std::strerror(err); }

}  // namespace

void sha256Start(Sha256* sha) {
    static constexpr std::uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(sha->state, initial, sizeof initial);
    sha->length = 0;
    sha->used = 0;
}

// Tops up a partly filled block first and compresses it once full, then compresses whole blocks
// straight from the caller's data and buffers the rest, so used stays below 64. With used 10 and
// size 150: 54 bytes finish the block, 96 remain, one block is compressed in place and 32 bytes
// are kept.
void sha256Add(Sha256* sha, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    sha->length += size;
    if (sha->used > 0) {
        const std::size_t take = std::min(size, 64 - sha->used);
        std::memcpy(sha->block + sha->used, p, take);
        sha->used += take;
        p += take;
        size -= take;
        if (sha->used < 64) return;
        compress(sha, sha->block, 1);
        sha->used = 0;
    }
    const std::size_t blocks = size / 64;
    if (blocks > 0) compress(sha, p, blocks);
    p += blocks * 64;
    size -= blocks * 64;
    std::memcpy(sha->block, p, size);
    sha->used = size;
}

// Pads with 0x80, then zeros until used is 56, then the bit length as eight big-endian bytes, and
// prints the eight state words as 64 hex digits. For 60 bytes of data the padding spills into a
// second block. The state is left padded, so sha256Start is needed before reuse.
std::string sha256Hex(Sha256* sha) {
    const std::uint64_t bits = sha->length * 8;
    const std::uint8_t one = 0x80;
    const std::uint8_t zero = 0;
    const std::uint64_t length = sha->length;
    sha256Add(sha, &one, 1);
    while (sha->used != 56) sha256Add(sha, &zero, 1);
    std::uint8_t tail[8];
    for (int i = 0; i < 8; ++i) tail[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    sha256Add(sha, tail, 8);
    // sha256Add counted the padding in length; the message length is put back.
    sha->length = length;
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::uint32_t word : sha->state) {
        for (int shift = 28; shift >= 0; shift -= 4) hex += digits[(word >> shift) & 15];
    }
    return hex;
}

bool openSafeFile(SafeFile* f, const std::string& path) {
    f->error.clear();
    return outputOpen(&f->out, path, &f->error);
}

bool writeSafeFile(SafeFile* f, const void* data, std::size_t size) {
    if (!f->out.file) return false;
    if (size > 0 && std::fwrite(data, 1, size, f->out.file) != size) {
        f->error = "cannot write " + f->out.path + ": " + describeErrno(errno);
        return false;
    }
    return true;
}

bool commitFile(SafeFile* f) { return outputCommit(&f->out, &f->error); }

void abandonFile(SafeFile* f) { outputAbandon(&f->out); }

bool writeWholeFile(const std::string& path, const void* data, std::size_t size, std::string* error) {
    SafeFile f;
    // The steps short-circuit, so the first failure's message is kept, and it is copied out before
    // abandonFile removes the temporary file.
    if (!openSafeFile(&f, path) || !writeSafeFile(&f, data, size) || !commitFile(&f)) {
        *error = f.error;
        abandonFile(&f);
        return false;
    }
    return true;
}

bool startWav(WavWriter* wav, const std::string& path) {
    wav->frames = 0;
    wav->error.clear();
    // Started before the file opens, so the hash covers only the PCM frames and never the header.
    sha256Start(&wav->sha);
    if (!wavOpen(&wav->file, path, 44100, &wav->error)) return false;
    return true;
}

bool addWavFrames(WavWriter* wav, const std::int16_t* frames, std::uint32_t count) {
    // Checked before hashing, so rejected frames never enter the hash.
    if (wav->frames + count > kWavMaxFrames) {
        wav->error = "the audio is too long for one WAV file";
        return false;
    }
    // Four bytes a frame: two channels of 16-bit samples.
    sha256Add(&wav->sha, frames, static_cast<std::size_t>(count) * 4);
    if (!wavAdd(&wav->file, frames, count)) {
        // Keeps an earlier message if there is one; otherwise builds one from the errno the WAV
        // writer recorded.
        if (wav->error.empty()) wav->error = "cannot write " + wav->file.path + ": " + describeErrno(wav->file.error);
        return false;
    }
    wav->frames = wav->file.frames;
    return true;
}

bool finishWav(WavWriter* wav) {
    std::string error;
    if (wavClose(&wav->file, &error)) return true;
    if (wav->error.empty()) wav->error = error;
    return false;
}

void abandonWav(WavWriter* wav) { wavAbandon(&wav->file); }

}  // namespace vandrix
