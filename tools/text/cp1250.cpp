/*
 * Converts between UTF-8 text and the single-byte Windows-1250 code page through one 128-entry
 * table for bytes 0x80 to 0xFF, with lower bytes mapping to themselves. utf8ToCp1250 walks its
 * input with decodeUtf8, maps each code point with cp1250FromUnicode and stops at the first
 * failure. unicodeFromCp1250 reads the table directly the other way.
 */
#include "cp1250.h"

#include <cstdint>
#include <cstdio>

namespace vandrix {
namespace {

// Bytes 0x80 to 0xFF; 0 marks the five undefined bytes.
constexpr char32_t upperHalf[128] = {
    0x20AC, 0,      0x201A, 0,      0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0,      0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0,      0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  // 98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // A8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // F8
};

// Decodes one UTF-8 sequence at `at`; returns its length, or 0 if it is malformed (bad lead or
// continuation byte, overlong form, surrogate, or beyond U+10FFFF).
std::size_t decodeUtf8(std::string_view s, std::size_t at, char32_t& codePoint) {
    // The caller guarantees at < s.size(). Each branch below fixes the sequence length, the
    // payload bits taken from the lead byte and the smallest value that length may encode.
    const auto lead = static_cast<unsigned char>(s[at]);
    std::size_t length;
    char32_t value;
    char32_t least;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        // Continuation bytes (0x80 to 0xBF) and leads of 0xF8 and above cannot start a sequence.
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed, so no byte past the end is
    // read.
    if (s.size() - at < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(s[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        value = (value << 6) | (next & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80. Leads F5 to F7
    // pass the mask but give at least 5 << 18 = 0x140000, which is above U+10FFFF.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    codePoint = value;
    return length;
}

}  // namespace

int cp1250FromUnicode(char32_t codePoint) {
    // Returning before the search means the zero entries for undefined bytes can never match code
    // point 0.
    if (codePoint < 0x80) return static_cast<int>(codePoint);
    for (int i = 0; i < 128; ++i) {
        if (upperHalf[i] == codePoint) return 0x80 + i;
    }
    return -1;
}

char32_t unicodeFromCp1250(unsigned char byte) {
    return byte < 0x80 ? char32_t{byte} : upperHalf[byte - 0x80];
}

bool utf8ToCp1250(std::string_view utf8, std::string& out, std::string& error) {
    // out is cleared first. On failure it keeps the bytes converted before the bad character.
    out.clear();
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t codePoint = 0;
        const std::size_t length = decodeUtf8(utf8, at, codePoint);
        if (length == 0) {
            // Byte positions in messages count from 1.
            error = "malformed UTF-8 at byte " + std::to_string(at + 1);
            return false;
        }
        const int byte = cp1250FromUnicode(codePoint);
        if (byte < 0) {
            char name[16];
            // %04X pads to at least four hex digits, and even U+10FFFF fits the 16-byte buffer.
            std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(codePoint));
            error = "character " + std::string(utf8.substr(at, length)) + " (" + name +
                    ") is not in Windows-1250";
            return false;
        }
        out += static_cast<char>(byte);
        at += length;
    }
    return true;
}

}  // namespace vandrix
