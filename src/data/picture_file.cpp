/*
 * Reads and writes the 104-byte picture file of picture_file.h: three 32-byte rows of a mask
 * number and seven floats, then the fade's two floats, all little-endian. Reading builds a zeroed
 * local table and copies it out only after every mask has passed the 1 to 3 check. Only x and y of
 * each translation are stored, so their third components read back as zero.
 */
#include "data/picture_file.h"

#include <cstdint>
#include <cstring>

namespace vandrix {
namespace {

std::uint32_t readU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

float readF32(const unsigned char* p) {
    const std::uint32_t bits = readU32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void appendU32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void appendF32(std::string& out, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    appendU32(out, bits);
}

}  // namespace

bool readPictureFile(const unsigned char* bytes, std::size_t size, PictureTable* table) {
    // Only the exact size, 3 x 32 + 8 = 104 bytes, is accepted.
    if (bytes == nullptr || size != pictureFileSize) return false;
    PictureTable read{};
    for (int i = 0; i < pictureCount; ++i) {
        const unsigned char* p = bytes + 32 * i;
        const std::uint32_t mask = readU32(p);
        if (mask < 1 || mask > 3) return false;
        PictureRow& row = read.rows[i];
        // Masks are 1-based in the file and textures 0-based: mask 2 becomes texture 1.
        row.texture = static_cast<int>(mask) - 1;
        row.start = readF32(p + 4);
        row.end = readF32(p + 8);
        row.first[0] = readF32(p + 12);
        row.first[1] = readF32(p + 16);
        row.second[0] = readF32(p + 20);
        row.second[1] = readF32(p + 24);
        row.halfWidth = readF32(p + 28);
    }
    read.fadeStart = readF32(bytes + 32 * pictureCount);
    read.fadeEnd = readF32(bytes + 32 * pictureCount + 4);
    *table = read;
    return true;
}

std::string writePictureFile(const PictureTable& table) {
    std::string out;
    for (const PictureRow& row : table.rows) {
        // Texture 0 is written as mask 1, so readPictureFile's range check passes for textures 0
        // to 2.
        appendU32(out, static_cast<std::uint32_t>(row.texture + 1));
        for (float value : {row.start, row.end, row.first[0], row.first[1], row.second[0], row.second[1], row.halfWidth})
            appendF32(out, value);
    }
    appendF32(out, table.fadeStart);
    appendF32(out, table.fadeEnd);
    return out;
}

}  // namespace vandrix
