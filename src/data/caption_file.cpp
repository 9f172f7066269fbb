/*
 * Reads and writes the caption file laid out in caption_file.h, using little-endian helpers for
 * 32-bit integers and floats. readCaptionFile walks the 42 places of 17 bytes together with the
 * NUL-ended texts that follow them. It fills a local array and copies it into the table only when
 * the whole file parses, and the texts stay pointers into the caller's bytes. writeCaptionFile
 * emits the same layout, so its output reads back.
 */
#include "data/caption_file.h"

#include <cstring>

namespace vandrix {
namespace {

// Assembled unsigned and then cast, so a top byte of 0x80 or more gives a negative value: bytes FF
// FF FF FF read as -1.
std::int32_t readI32(const unsigned char* p) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                     static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

float readF32(const unsigned char* p) {
    const auto bits = static_cast<std::uint32_t>(readI32(p));
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void appendI32(std::string& out, std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((u >> shift) & 0xFF);
}

void appendF32(std::string& out, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    appendI32(out, static_cast<std::int32_t>(bits));
}

}  // namespace

bool readCaptionFile(const unsigned char* bytes, std::size_t size, Caption* table) {
    const std::size_t placesSize = captionCount * captionPlaceBytes;
    // The fixed places take 42 x 17 = 714 bytes, and the first text starts right after them.
    if (bytes == nullptr || size < placesSize) return false;
    Caption entries[captionCount];
    std::size_t at = placesSize;
    for (int i = 0; i < captionCount; ++i) {
        const unsigned char* p = bytes + i * captionPlaceBytes;
        if (p[0] > 1) return false;
        // When at reaches size, no byte is left for this text, so the search is skipped and the
        // file fails; a text without its NUL fails too.
        const void* nul = at < size ? std::memchr(bytes + at, 0, size - at) : nullptr;
        if (nul == nullptr) return false;
        entries[i] = Caption{p[0] == 0 ? CaptionKind::row : CaptionKind::columnAndRow,
                             readI32(p + 1),
                             readI32(p + 5),
                             readF32(p + 9),
                             readF32(p + 13),
                             reinterpret_cast<const char*>(bytes + at)};
        at = static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - bytes) + 1;
    }
    if (at != size) return false;
    std::memcpy(table, entries, sizeof entries);
    return true;
}

std::string writeCaptionFile(const Caption* table) {
    std::string out;
    for (int i = 0; i < captionCount; ++i) {
        const Caption& c = table[i];
        const bool row = c.kind == CaptionKind::row;
        out += static_cast<char>(row ? 0 : 1);
        appendI32(out, row ? 0 : c.column);
        appendI32(out, c.row);
        appendF32(out, c.start);
        appendF32(out, c.end);
    }
    for (int i = 0; i < captionCount; ++i) {
        // A null text is written as an empty one and reads back as a pointer to that empty string,
        // not as null.
        if (table[i].text != nullptr) out += table[i].text;
        out += '\0';
    }
    return out;
}

}  // namespace vandrix
