/*
 * Turns a caption source text into the bytes of a caption file, one entry per line: its number,
 * start and end in seconds, row, column (or '-'), then the text. buildCaptions checks each line,
 * converts its text from UTF-8 to CP1250 and, when glyph advances are given, measures how wide it
 * is and checks that lines sharing a row at overlapping times do not cover the same pixels. It
 * keeps going after a problem and appends every message to `errors`, named by source and line.
 * Only if it added no message does it fill a Caption table and pass it to writeCaptionFile.
 * glyphAdvancesOf reads the advances from a font file; with null advances the width and overlap
 * checks are skipped.
 */
#include "caption_source.h"

#include "quote.h"

#include <cctype>
#include <charconv>
#include <cstdio>

#include "cp1250.h"
#include "data/captions.h"
#include "data/glyphs.h"

namespace vandrix {
namespace {

// The picture area at the demo's own size, and where its rows and columns lie in it.
constexpr int areaWidth = 512;
// A column starts at column * 512 / 72 pixels, so column 9 starts at 64 and column 36 at 256.
constexpr int columnsAcross = 72;
constexpr int lastRow = 16;  // the lowest row whose descenders stay inside the area

struct SourceLine {
    int number = 0;  // 1-based line number in the source
    std::string_view text;
};

std::vector<SourceLine> splitLines(std::string_view source) {
    std::vector<SourceLine> lines;
    int number = 0;
    while (!source.empty()) {
        const std::size_t end = source.find('\n');
        std::string_view line = source.substr(0, end);
        source = end == std::string_view::npos ? std::string_view{} : source.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back({++number, line});
    }
    return lines;
}

std::string quoted(std::string_view text) {
    std::string q = "\"";
    q += clipQuoted(text);
    q += '"';
    return q;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The next field of `line`, which loses it and the blanks that follow it.
std::string_view nextField(std::string_view& line) {
    std::size_t end = 0;
    while (end < line.size() && !isBlank(line[end])) ++end;
    const std::string_view field = line.substr(0, end);
    while (end < line.size() && isBlank(line[end])) ++end;
    line.remove_prefix(end);
    return field;
}

// A plain whole number of at most six digits.
bool wholeNumber(std::string_view field, int* value) {
    // Six digits cannot overflow an int, and the digit check guarantees that from_chars reads the
    // whole field, so its result is not checked.
    if (field.empty() || field.size() > 6) return false;
    for (const char c : field)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    std::from_chars(field.data(), field.data() + field.size(), *value);
    return true;
}

// Seconds: digits with an optional fraction, no sign and no exponent.
bool seconds(std::string_view field, float* value) {
    // The first and last characters must be digits, so ".5", "5.", "-1" and "+1" are rejected.
    // fixed format rejects exponents, and the end check rejects "1.2.3", where parsing stops at
    // the second '.'.
    if (field.empty() || field.size() > 12 || !std::isdigit(static_cast<unsigned char>(field.front())) ||
        !std::isdigit(static_cast<unsigned char>(field.back())))
        return false;
    double d = 0.0;
    const auto [end, problem] = std::from_chars(field.data(), field.data() + field.size(), d, std::chars_format::fixed);
    if (problem != std::errc() || end != field.data() + field.size()) return false;
    *value = static_cast<float>(d);
    return true;
}

struct Entry {
    Caption place{};
    std::string text;
    int line = 0;               // in the source
    // Stays 0 to 0 when no advances are given.
    int left = 0, right = 0;    // the pixels it covers across the picture, with glyphs to measure by
};

}  // namespace

// Codes outside 0 to 255 are ignored. `advances` is written only when the whole file was read, so
// after a failure the caller's table is unchanged.
bool glyphAdvancesOf(const unsigned char* file, std::size_t size, GlyphAdvances* advances) {
    GlyphAdvances found;
    const bool whole = data::forEachCaptionGlyph(file, size, [&](const data::CaptionGlyph& g) {
        if (g.code >= 0 && g.code < 256) found.pixels[g.code] = g.advance;
    });
    if (whole) *advances = found;
    return whole;
}

bool buildCaptions(std::string_view source, std::string_view sourceName, const GlyphAdvances* advances,
                   std::string& bytes, std::vector<std::string>& errors) {
    // `errors` may already hold messages from the caller; success is judged only by messages added
    // here.
    const std::size_t errorsBefore = errors.size();
    Entry entries[captionCount];
    bool seen[captionCount] = {};
    int expected = 1;
    int lastLine = 0;

    if (source.substr(0, 3) == "\xEF\xBB\xBF") source.remove_prefix(3);  // a byte order mark some editors write
    for (const SourceLine& line : splitLines(source)) {
        lastLine = line.number;
        const std::string at = std::string(sourceName) + ":" + std::to_string(line.number) + ": ";
        std::string_view rest = line.text;
        // '#' marks a comment only as the very first character.
        if (rest.find_first_not_of(" \t") == std::string_view::npos || rest.front() == '#') continue;

        const std::string_view whole = rest;
        int entry = 0;
        if (!wholeNumber(nextField(rest), &entry)) {
            errors.push_back(at + "expected an entry number, its start, end, row and column, and the text: " +
                             quoted(whole));
            continue;
        }
        const std::string name = at + "entry " + std::to_string(entry) + ": ";
        if (entry < 1 || entry > captionCount) {
            errors.push_back(name + "there are only entries 1 to " + std::to_string(captionCount));
            continue;
        }
        // `seen` is set before the remaining fields are checked, so an entry rejected below is not
        // also reported as missing.
        if (seen[entry - 1]) {
            errors.push_back(name + "given a second time");
            continue;
        }
        // This is reported, but the entry is still read, and the expected number then follows it.
        // With entries 1, 3, 2, entry 3 is reported as expecting 2 and entry 2 as expecting 4.
        if (entry != expected) {
            errors.push_back(name + "out of order, expected entry " + std::to_string(expected));
        }
        seen[entry - 1] = true;
        expected = entry + 1;

        Caption place{};
        const std::string_view start = nextField(rest);
        const std::string_view end = nextField(rest);
        const std::string_view row = nextField(rest);
        const std::string_view column = nextField(rest);
        const std::string_view text = rest;
        if (!seconds(start, &place.start) || !seconds(end, &place.end)) {
            errors.push_back(name + "expected its start and end in seconds, then its row, column and text: " +
                             quoted(whole));
            continue;
        }
        // Written as !(start < end) so that an equal start and end is rejected too.
        if (!(place.start < place.end)) {
            errors.push_back(name + "ends at " + std::string(end) + " s, not after its start at " + std::string(start) +
                             " s");
            continue;
        }
        if (!wholeNumber(row, &place.row) || place.row > lastRow) {
            errors.push_back(name + "the row is " + quoted(row) + ", but rows run from 0 to " +
                             std::to_string(lastRow));
            continue;
        }
        place.kind = CaptionKind::row;
        // '-' keeps CaptionKind::row, which starts at the left edge.
        if (column != "-") {
            place.kind = CaptionKind::columnAndRow;
            if (!wholeNumber(column, &place.column) || place.column >= columnsAcross) {
                errors.push_back(name + "the column is " + quoted(column) + ", but columns run from 0 to " +
                                 std::to_string(columnsAcross - 1) + " ('-' for the left edge)");
                continue;
            }
        }
        if (text.empty()) {
            errors.push_back(name + "has no text");
            continue;
        }

        std::string converted;
        std::string problem;
        if (!utf8ToCp1250(text, converted, problem)) {
            errors.push_back(name + problem);
            continue;
        }
        bool ok = true;
        // The loop stops at the first bad character, so each entry gets at most one such message.
        for (std::size_t i = 0; i < converted.size() && ok; ++i) {
            const auto byte = static_cast<unsigned char>(converted[i]);
            if (byte < 32 || byte == 127) {
                errors.push_back(name + "control character " + std::to_string(byte) + " at character " +
                                 std::to_string(i + 1));
                ok = false;
            } else if (advances != nullptr && advances->pixels[byte] <= 0) {
                errors.push_back(name + "the caption font has no glyph for character " + std::to_string(i + 1) +
                                 ": " + quoted(text));
                ok = false;
            }
        }
        if (ok && converted.back() == ' ') {
            errors.push_back(name + "ends with a space: " + quoted(text));
            ok = false;
        }
        int left = 0, width = 0;
        if (ok && advances != nullptr) {
            // The line runs from its column (or the left edge) to the right by its glyphs' advances.
            left = place.kind == CaptionKind::row ? 0 : place.column * areaWidth / columnsAcross;
            for (const char c : converted) width += advances->pixels[static_cast<unsigned char>(c)];
            if (left + width > areaWidth) {
                errors.push_back(name + std::to_string(width) + " pixels wide from " + std::to_string(left) +
                                 ", past the picture's " + std::to_string(areaWidth) + ": " + quoted(text));
                ok = false;
            }
        }
        if (ok) entries[entry - 1] = Entry{place, converted, line.number, left, left + width};
    }

    // Lines on one row at one time must not run into each other.
    if (advances != nullptr && errors.size() == errorsBefore) {
        for (int j = 0; j < captionCount; ++j) {
            for (int i = 0; i < j; ++i) {
                const Entry& a = entries[i];
                const Entry& b = entries[j];
                if (a.place.row != b.place.row || !(a.place.start < b.place.end && b.place.start < a.place.end)) continue;
                if (a.right <= b.left || b.right <= a.left) continue;
                const float from = a.place.start > b.place.start ? a.place.start : b.place.start;
                const float to = a.place.end < b.place.end ? a.place.end : b.place.end;
                char span[64];
                std::snprintf(span, sizeof span, " between %g and %g s", static_cast<double>(from),
                              static_cast<double>(to));
                errors.push_back(std::string(sourceName) + ":" + std::to_string(b.line) + ": entry " +
                                 std::to_string(j + 1) + ": runs into entry " + std::to_string(i + 1) + " on row " +
                                 std::to_string(b.place.row) + span);
            }
        }
    }

    // Missing entries are reported at the end of the source (a source without lines has no line to
    // name), one message for each run of them.
    const std::string end = std::string(sourceName) + (lastLine > 0 ? ":" + std::to_string(lastLine) : "") + ": ";
    // Each run of missing entries gives one message; if entries 3, 4 and 5 are missing, the
    // message is "entries 3 to 5: missing".
    for (int i = 0; i < captionCount;) {
        if (seen[i]) {
            ++i;
            continue;
        }
        int last = i;
        while (last + 1 < captionCount && !seen[last + 1]) ++last;
        errors.push_back(end + (last == i ? "entry " + std::to_string(i + 1)
                                          : "entries " + std::to_string(i + 1) + " to " + std::to_string(last + 1)) +
                         ": missing");
        i = last + 1;
    }
    // Cleared before the result is known, so after a failure the caller never keeps bytes from an
    // earlier build.
    bytes.clear();
    if (errors.size() != errorsBefore) return false;
    Caption table[captionCount];
    for (int i = 0; i < captionCount; ++i) {
        table[i] = entries[i].place;
        // These pointers point into the strings held in `entries`, which stay alive until
        // writeCaptionFile returns.
        table[i].text = entries[i].text.c_str();
    }
    bytes = writeCaptionFile(table);
    return true;
}

}  // namespace vandrix
