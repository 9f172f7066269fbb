/*
 * Turns the picture source into a PictureTable and then into the picture file's bytes.
 * buildPictures walks the lines from readSourceLines. It hands each "picture" line to readPicture
 * along with the number it expects next, and it parses the single "fade" line itself; number and
 * seconds check each numeric word. A faulty line adds one message and parsing goes on, so one run
 * reports every faulty line. No bytes are produced while any message was added.
 */
#include "picture_source.h"

#include <charconv>
#include <cmath>

#include "data/picture_file.h"
#include "source_lines.h"

namespace vandrix {
namespace {

// A plain decimal number: an optional minus, digits, an optional fraction; no exponent.
bool number(const std::string& word, float* value) {
    if (word.empty() || word.size() > 16) return false;
    double d = 0.0;
    // chars_format::fixed makes from_chars refuse exponents such as "1e3". The end check refuses
    // trailing characters, so "1.5s" fails.
    const auto [end, problem] = std::from_chars(word.data(), word.data() + word.size(), d, std::chars_format::fixed);
    if (problem != std::errc() || end != word.data() + word.size() || !std::isfinite(d)) return false;
    *value = static_cast<float>(d);
    return true;
}

// Times may not be negative: a leading minus is refused before parsing, so even "-0" fails.
bool seconds(const std::string& word, float* value) { return word.front() != '-' && number(word, value); }

std::string quoted(const std::string& word) { return "\"" + clipQuoted(word) + "\""; }

// Reads "picture N START END mask M at X Y [then X Y] half-width W" into `row`; the message of
// the first fault otherwise.
std::string readPicture(const std::vector<std::string>& w, int expected, PictureRow* row) {
    const std::string usage = "expected \"picture N START END mask M at X Y [then X Y] half-width W\"";
    // Eleven words without "then" and fourteen with it, the extra three being "then X Y".
    if (w.size() != 11 && w.size() != 14) return usage;
    if (w[1] != std::to_string(expected)) return "expected picture " + std::to_string(expected) + ", not " + quoted(w[1]);
    if (!seconds(w[2], &row->start) || !seconds(w[3], &row->end))
        return "picture " + w[1] + ": the start and end are seconds, not " + quoted(w[2]) + " " + quoted(w[3]);
    if (!(row->start < row->end)) return "picture " + w[1] + ": ends at " + w[3] + " s, not after its start";
    if (w[4] != "mask" || w[6] != "at") return usage;
    if (w[5] != "1" && w[5] != "2" && w[5] != "3") return "picture " + w[1] + ": there are masks 1 to 3, not " + quoted(w[5]);
    // Masks 1 to 3 become texture indices 0 to 2; for example "2" gives 1.
    row->texture = w[5][0] - '1';
    std::size_t at = 7;
    if (!number(w[at], &row->first[0]) || !number(w[at + 1], &row->first[1]))
        return "picture " + w[1] + ": expected a translation X Y after \"at\"";
    at += 2;
    // Without "then" the second translation is (0, 0, 0), and the third component of the first is
    // always 0.
    row->first[2] = row->second[0] = row->second[1] = row->second[2] = 0.0f;
    if (w[at] == "then") {
        if (w.size() != 14 || !number(w[at + 1], &row->second[0]) || !number(w[at + 2], &row->second[1]))
            return "picture " + w[1] + ": expected a translation X Y after \"then\"";
        at += 3;
    }
    // The line must end exactly with "half-width W": at is 12 with "then" (size 14) and 9 without
    // it (size 11).
    if (w.size() != at + 2 || w[at] != "half-width") return usage;
    if (!number(w[at + 1], &row->halfWidth) || !(row->halfWidth > 0.0f))
        return "picture " + w[1] + ": the half width is a number above 0, not " + quoted(w[at + 1]);
    return {};
}

}  // namespace

bool buildPictures(const std::string& source, const std::string& sourceName, std::string& bytes,
                   std::vector<std::string>& errors) {
    const std::size_t errorsBefore = errors.size();
    PictureTable table{};
    int pictures = 0;
    bool fade = false;
    // Names the place of end-of-source messages; a source with no lines keeps this ":1".
    std::string lastWhere = sourceName + ":1";
    for (const SourceLine& line : readSourceLines(source, sourceName)) {
        lastWhere = line.where;
        const std::vector<std::string>& w = line.words;
        std::string problem;
        if (w[0] == "picture") {
            // pictures counts only lines read without fault, so after a faulty "picture 1" the
            // next picture line is still expected to be picture 1, and it overwrites the same row.
            if (pictures == pictureCount) {
                problem = "there are only pictures 1 to " + std::to_string(pictureCount);
            } else {
                problem = readPicture(w, pictures + 1, &table.rows[pictures]);
                if (problem.empty()) ++pictures;
            }
        } else if (w[0] == "fade") {
            if (fade) {
                problem = "the fade is given a second time";
            } else if (w.size() != 3 || !seconds(w[1], &table.fadeStart) || !seconds(w[2], &table.fadeEnd)) {
                problem = "expected \"fade START END\" in seconds";
            } else if (!(table.fadeStart < table.fadeEnd)) {
                problem = "the fade ends at " + w[2] + " s, not after its start";
            } else {
                fade = true;
            }
        } else {
            problem = "unknown statement " + quoted(w[0]) + "; expected \"picture\" or \"fade\"";
        }
        if (!problem.empty()) errors.push_back(line.where + ": " + problem);
    }
    // Missing pieces are reported only when no line had a fault, since a faulty picture line
    // already leaves the count short.
    if (errors.size() == errorsBefore) {
        if (pictures < pictureCount) errors.push_back(lastWhere + ": picture " + std::to_string(pictures + 1) + " is missing");
        if (!fade) errors.push_back(lastWhere + ": the fade is missing");
    }
    // Cleared first so that a failed build leaves bytes empty.
    bytes.clear();
    if (errors.size() != errorsBefore) return false;
    bytes = writePictureFile(table);
    return true;
}

}  // namespace vandrix
