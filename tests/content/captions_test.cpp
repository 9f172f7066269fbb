// The captions: the embedded caption file, the Windows-1250 conversion and the source checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "caption_source.h"
#include "cp1250.h"
#include "data/captions.h"
#include "data/glyphs.h"

namespace vandrix {
namespace {

// ---- The embedded captions ----

// The glyph advances the program draws with, which the build holds the captions to.
GlyphAdvances embeddedAdvances() {
    GlyphAdvances advances;
    EXPECT_TRUE(glyphAdvancesOf(data::captionGlyphs, data::captionGlyphsSize, &advances));
    return advances;
}

// The embedded file must be exactly the place records of all entries plus each text and its
// terminating zero, so it holds nothing beyond the table.
TEST(EmbeddedCaptions, TheCaptionFileHoldsTheTableAndOnlyPrintableBytes) {
    // The count starts with the fixed place bytes of every entry; each text then adds its length
    // plus one for the terminating zero byte.
    std::size_t total = captionCount * captionPlaceBytes;
    for (int entry = 1; entry <= captionCount; ++entry) {
        const char* text = captionText(entry);
        ASSERT_NE(text, nullptr) << "entry " << entry;
        EXPECT_GT(std::strlen(text), 0u) << "entry " << entry;
        for (const char* p = text; *p; ++p) {
            // The cast to unsigned char matters where char is signed: the code page's letters at
            // 128 to 255 would otherwise read as negative and fail the check against 32.
            EXPECT_GE(static_cast<unsigned char>(*p), 32) << "entry " << entry << " byte " << (p - text);
        }
        total += std::strlen(text) + 1;
    }
    EXPECT_EQ(total, data::captionFileSize);
}

TEST(EmbeddedCaptions, FirstTwoLinesAreTheFixedOpening) {
    // Expected bytes are spelled in the code page, since captionText returns the converted text.
    EXPECT_STREQ(captionText(1), "Medal za odwag\xEA");
    // The literal is split because a hex escape goes on through every following hex digit, and 'd'
    // would otherwise be read into the escape.
    EXPECT_STREQ(captionText(2), "nale\xBFy si\xEA ka\xBF" "demu,");
}

// Entries are numbered from 1, so 0, negative numbers and one past captionCount all fall outside
// the table.
TEST(EmbeddedCaptions, EntriesOutsideTheTableGiveNull) {
    EXPECT_EQ(captionText(0), nullptr);
    EXPECT_EQ(captionText(-1), nullptr);
    EXPECT_EQ(captionText(captionCount + 1), nullptr);
}

TEST(EmbeddedCaptions, TheCheckedInSourceConverts) {
    // VANDRIX_CAPTIONS_SOURCE is a path given by the build; binary mode keeps the file's bytes,
    // CRs included, as they are.
    std::ifstream in(VANDRIX_CAPTIONS_SOURCE, std::ios::binary);
    ASSERT_TRUE(in);
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Converting the checked-in source with the program's real glyph widths must give the embedded
    // file byte for byte.
    const GlyphAdvances advances = embeddedAdvances();
    std::string bytes;
    std::vector<std::string> errors;
    EXPECT_TRUE(buildCaptions(source, "captions.txt", &advances, bytes, errors));
    // A gtest message after << is evaluated only when the check fails, which is the case where
    // errors holds something.
    EXPECT_TRUE(errors.empty()) << errors.front();
    ASSERT_EQ(bytes.size(), data::captionFileSize);
    EXPECT_EQ(std::memcmp(bytes.data(), data::captionFile, bytes.size()), 0);
}

// The caption file reader takes only a whole file of 42 entries, and leaves the table as it was
// otherwise.
TEST(CaptionFile, ReadsBackWhatIsWrittenAndRefusesAnythingElse) {
    // The table is read from the embedded file, entry 4 is altered, then written and read back;
    // 12.25 is exact in a float, so exact equality holds.
    Caption table[captionCount];
    ASSERT_TRUE(readCaptionFile(data::captionFile, data::captionFileSize, table));
    table[3].start = 12.25f;
    table[3].text = "inny";
    const std::string file = writeCaptionFile(table);
    Caption back[captionCount];
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    ASSERT_TRUE(readCaptionFile(bytes, file.size(), back));
    for (int i = 0; i < captionCount; ++i) {
        EXPECT_EQ(back[i].kind, table[i].kind) << i;
        EXPECT_EQ(back[i].column, table[i].column) << i;
        EXPECT_EQ(back[i].row, table[i].row) << i;
        EXPECT_EQ(back[i].start, table[i].start) << i;
        EXPECT_EQ(back[i].end, table[i].end) << i;
        // Texts are compared by content, since back's pointers point into the written file's
        // bytes.
        EXPECT_STREQ(back[i].text, table[i].text) << i;
    }

    // Each damaged file below must be refused. This one has the byte at captionPlaceBytes × 5 set
    // to 2.
    std::string wrongKind = file;
    wrongKind[captionPlaceBytes * 5] = 2;
    // An extra text with its terminating zero makes one more text than the table has entries.
    std::string extraText = file + "x";
    extraText += '\0';
    // The cases are: the last byte cut off, only the first 100 bytes, the wrong kind, the extra
    // text, and an empty file.
    const std::string cases[] = {file.substr(0, file.size() - 1), file.substr(0, 100), wrongKind, extraText, ""};
    for (const std::string& c : cases) {
        Caption kept[captionCount];
        // The table is filled with known values first, so the memcmp afterwards shows a refused
        // read left every byte of it unchanged.
        std::memcpy(kept, back, sizeof kept);
        EXPECT_FALSE(readCaptionFile(reinterpret_cast<const unsigned char*>(c.data()), c.size(), kept)) << c.size();
        EXPECT_EQ(std::memcmp(kept, back, sizeof kept), 0) << c.size();
    }
}

// ---- Windows-1250 ----

TEST(Cp1250, PolishLettersAreSingleBytes) {
    // Each case pairs a UTF-8 string with the code page bytes it must convert to; the plain ASCII
    // case must come through unchanged.
    struct Case {
        const char* utf8;
        const char* cp1250;
    };
    const Case cases[] = {
        {"ąćęłńóśźż", "\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF"},
        {"ĄĆĘŁŃÓŚŹŻ", "\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF"},
        {"– — „” …", "\x96 \x97 \x84\x94 \x85"},
        {"Medal, 1-2?", "Medal, 1-2?"},
    };
    for (const Case& c : cases) {
        std::string out, error;
        ASSERT_TRUE(utf8ToCp1250(c.utf8, out, error)) << c.utf8 << ": " << error;
        EXPECT_EQ(out, c.cp1250) << c.utf8;
    }
}

TEST(Cp1250, EveryDefinedByteRoundTrips) {
    // Counts the bytes from 0x80 up that have no character in the code page.
    int undefined = 0;
    for (int b = 0; b < 256; ++b) {
        const char32_t u = unicodeFromCp1250(static_cast<unsigned char>(b));
        // A zero from unicodeFromCp1250 marks an undefined byte only from 0x80 up; byte 0 really
        // is U+0000.
        if (b >= 0x80 && u == 0) {
            ++undefined;
            continue;
        }
        // Every defined byte must map back to itself through cp1250FromUnicode.
        EXPECT_EQ(cp1250FromUnicode(u), b) << "byte " << b;
        if (b >= 0x80) {
            EXPECT_GE(u, 0xA0u) << "byte " << b;  // never a C1 control
        }
    }
    // Exactly five bytes are expected to be undefined.
    EXPECT_EQ(undefined, 5);
}

TEST(Cp1250, RejectsWhatItCannotRepresent) {
    const char* cases[] = {
        "strza\xC5\x82ka \xE2\x86\x92",  // U+2192, not in the code page
        "\xE4\xBD\xA0",                  // CJK
        "ab\xC5",                        // truncated sequence
        "\x82",                          // lone continuation byte
        "\xC0\xAF",                      // overlong '/'
        "\xED\xA0\x80",                  // surrogate
        "\xF8\x88\x80\x80\x80",          // five-byte form
    };
    for (const char* c : cases) {
        std::string out, error;
        // Each case must be refused, and each with a message saying why.
        EXPECT_FALSE(utf8ToCp1250(c, out, error)) << c;
        EXPECT_FALSE(error.empty());
    }
}

// ---- The source checks ----

// Glyphs of 8 pixels for every byte from 32 on, so widths are easy to reckon: 64 of them fill
// the picture's 512 pixels.
GlyphAdvances evenAdvances() {
    // Entries below 32 are left at GlyphAdvances' defaults. With 8 pixels each, n characters
    // measure 8n pixels: 64 give 512, 65 give 520.
    GlyphAdvances advances;
    for (int b = 32; b < 256; ++b) advances.pixels[b] = 8;
    return advances;
}

// Fields are kept as text so a test can put in values the parser must refuse, such as "soon" or
// "2e1". "-" as column means a row-only entry.
struct Line {
    std::string start = "9", end = "11", row = "16", column = "-";
    std::string text = "Medal za odwagę";
};

// The embedded table as source lines, every text replaced by a short line with a Polish letter.
std::vector<Line> validLines() {
    std::vector<Line> lines;
    for (int i = 0; i < captionCount; ++i) {
        // %g prints a time without trailing zeros, such as 16.5 or 24, as a person would write it
        // in the source.
        const Caption& c = captionTable()[i];
        Line line;
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(c.start));
        line.start = buffer;
        std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(c.end));
        line.end = buffer;
        line.row = std::to_string(c.row);
        // Row-only entries take "-" as their column, and the rest take their number.
        line.column = c.kind == CaptionKind::row ? "-" : std::to_string(c.column);
        // The short texts stay far within the width under evenAdvances. The 'ż' checks that a
        // two-byte UTF-8 letter becomes one byte.
        line.text = "żaba " + std::to_string(i + 1);
        lines.push_back(line);
    }
    return lines;
}

std::string sourceOf(const std::vector<Line>& lines) {
    std::string s = "# comment\n\n \t\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Entries 1 to 9 are written as 01 to 09. Fields are split by runs of spaces and a tab,
        // which the parser must accept as separators.
        if (i < 9) s += '0';
        s += std::to_string(i + 1) + "  " + lines[i].start + " " + lines[i].end + "\t" + lines[i].row + "  " +
             lines[i].column + "  " + lines[i].text + "\n";
    }
    return s;
}

TEST(CaptionSource, ValidSourceGivesItsTimesPlacesAndTexts) {
    std::vector<Line> lines = validLines();
    // Entry 7 gets times with fractions that are exact in a float, and a column, which makes it a
    // column-and-row entry.
    lines[6].start = "16.5";
    lines[6].end = "21.25";
    lines[6].row = "3";
    lines[6].column = "12";
    lines[9].column = "-";
    lines[9].row = "6";  // row 14 has entry 9 at the left edge then
    const GlyphAdvances advances = evenAdvances();
    std::string bytes;
    std::vector<std::string> errors;
    ASSERT_TRUE(buildCaptions(sourceOf(lines), "t.txt", &advances, bytes, errors)) << errors.front();
    Caption table[captionCount];
    ASSERT_TRUE(readCaptionFile(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), table));
    for (int i = 0; i < captionCount; ++i) {
        SCOPED_TRACE("entry " + std::to_string(i + 1));
        EXPECT_EQ(table[i].start, std::stof(lines[i].start));
        EXPECT_EQ(table[i].end, std::stof(lines[i].end));
        EXPECT_EQ(table[i].row, std::stoi(lines[i].row));
        EXPECT_EQ(table[i].kind, lines[i].column == "-" ? CaptionKind::row : CaptionKind::columnAndRow);
        if (lines[i].column != "-") {
            EXPECT_EQ(table[i].column, std::stoi(lines[i].column));
        }
        // "\xBF" is split from "aba" because 'a' is a hex digit and would be taken into the
        // escape.
        EXPECT_EQ(std::string(table[i].text), "\xBF" "aba " + std::to_string(i + 1));  // ż is one byte
    }
    EXPECT_EQ(table[6].start, 16.5f);
    EXPECT_EQ(table[6].kind, CaptionKind::columnAndRow);
    EXPECT_EQ(table[9].kind, CaptionKind::row);
}

TEST(CaptionSource, CrLfLineEndingsAndAByteOrderMarkAreAccepted) {
    const std::string source = sourceOf(validLines());
    // A UTF-8 byte order mark is put in front, then every LF is turned into CR LF; the bytes built
    // from it must match those of the plain source.
    std::string crlf = "\xEF\xBB\xBF";
    for (char c : source) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const GlyphAdvances advances = evenAdvances();
    std::string a, b;
    std::vector<std::string> errors;
    ASSERT_TRUE(buildCaptions(source, "t.txt", &advances, a, errors));
    ASSERT_TRUE(buildCaptions(crlf, "t.txt", &advances, b, errors)) << errors.front();
    EXPECT_EQ(a, b);
}

// A line may be as long as the picture has room for from where it starts, and no longer: the
// length of a text is no longer fixed, its width is what the display needs.
TEST(CaptionSource, ALineIsAcceptedWhereItFitsThePicture) {
    const GlyphAdvances advances = evenAdvances();
    struct Case {
        std::string column;
        int characters;
        bool fits;
    };
    // Under 8-pixel glyphs: from the left edge, 64 fit (512 px) but 65 do not; from column 36, 32
    // fit (256 px) but 33 (264) do not; from column 70 one fits but two (16 px) do not; column 71
    // still takes one.
    const Case cases[] = {
        {"-", 64, true}, {"-", 65, false}, {"0", 64, true}, {"36", 32, true}, {"36", 33, false},
        {"71", 1, true}, {"70", 1, true},  {"70", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("column " + c.column + ", " + std::to_string(c.characters) + " characters");
        std::vector<Line> lines = validLines();
        lines[6].column = c.column;
        lines[6].text = std::string(static_cast<std::size_t>(c.characters), 'x');
        std::string bytes;
        std::vector<std::string> errors;
        EXPECT_EQ(buildCaptions(sourceOf(lines), "t.txt", &advances, bytes, errors), c.fits);
        if (!c.fits) {
            ASSERT_FALSE(errors.empty());
            // The message gives the text's width, 8 pixels per character; for example, 65
            // characters give "520 pixels wide".
            EXPECT_NE(errors.front().find("entry 7: " + std::to_string(8 * c.characters) + " pixels wide"),
                      std::string::npos)
                << errors.front();
        }
    }
    // A program that draws with the system's font has no glyphs to measure with: any width goes.
    std::vector<Line> lines = validLines();
    lines[6].text = std::string(200, 'x');
    std::string bytes;
    std::vector<std::string> errors;
    // Passing nullptr for the advances skips the width check, so 200 characters pass.
    EXPECT_TRUE(buildCaptions(sourceOf(lines), "t.txt", nullptr, bytes, errors));
    // The real glyphs: today's longest line lengthened by a word still fits, by a sentence not.
    const GlyphAdvances real = embeddedAdvances();
    lines = validLines();
    // Entry 17's text is swapped for the longer line.
    lines[16].text = "Odwaga to nie tylko bitwy, sztandary, ordery,";
    EXPECT_TRUE(buildCaptions(sourceOf(lines), "t.txt", &real, bytes, errors)) << errors.front();
    lines[16].text += " trąbki i długie przemowy na rynku każdego miasta,";
    // Errors are cleared so only this build's messages are in the vector.
    errors.clear();
    EXPECT_FALSE(buildCaptions(sourceOf(lines), "t.txt", &real, bytes, errors));
}

// Lines on one row at one time keep apart: entry 9 (row 14 from the left edge, 24 to 26 s) may
// grow up to entry 10's column (42: pixel 298, from 25 s) and no further, unless they no longer
// meet in time.
TEST(CaptionSource, LinesOnOneRowAtOneTimeMustNotRunIntoEachOther) {
    const GlyphAdvances advances = evenAdvances();
    struct Case {
        int characters;        // of entry 9, 8 pixels each
        std::string tenFrom;   // entry 10's start
        bool fits;
    };
    // Entry 9 starts at the left edge: 37 characters are 296 pixels, short of entry 10's pixel
    // 298, while 38 are 304 and run into it. When entry 10 starts at 26 s, just as entry 9 ends,
    // the two no longer meet, and even 60 characters pass.
    const Case cases[] = {{37, "25", true}, {38, "25", false}, {38, "26", true}, {60, "26", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.characters) + " characters, entry 10 from " + c.tenFrom);
        std::vector<Line> lines = validLines();
        // These checks guard the layout the cases rely on, in case the embedded table changes.
        ASSERT_EQ(lines[8].row, "14");
        ASSERT_EQ(lines[9].column, "42");
        lines[8].text = std::string(static_cast<std::size_t>(c.characters), 'x');
        lines[9].start = c.tenFrom;
        std::string bytes;
        std::vector<std::string> errors;
        EXPECT_EQ(buildCaptions(sourceOf(lines), "t.txt", &advances, bytes, errors), c.fits);
        if (!c.fits) {
            ASSERT_FALSE(errors.empty());
            EXPECT_NE(errors.front().find("entry 10: runs into entry 9 on row 14 between 25 and 26 s"),
                      std::string::npos)
                << errors.front();
            EXPECT_EQ(errors.front().rfind("t.txt:13:", 0), 0u) << errors.front();
        }
    }
}

TEST(CaptionSource, EachFaultFailsAndNamesTheEntry) {
    struct Case {
        const char* what;
        std::function<void(Line&)> change;  // applied to entry 7
        const char* expected;               // a piece of the message
    };
    // Entry 7 starts at 17 s, as its messages show. A minus sign and an exponent are refused by
    // the time parser like words are.
    const Case cases[] = {
        {"ends before it starts", [](Line& l) { l.end = "16"; }, "entry 7: ends at 16 s, not after its start at 17 s"},
        {"ends as it starts", [](Line& l) { l.end = "17"; }, "entry 7: ends at 17 s"},
        {"negative start", [](Line& l) { l.start = "-1"; }, "entry 7: expected its start and end"},
        {"start in words", [](Line& l) { l.start = "soon"; }, "entry 7: expected its start and end"},
        {"exponent", [](Line& l) { l.end = "2e1"; }, "entry 7: expected its start and end"},
        {"row below the picture", [](Line& l) { l.row = "17"; }, "entry 7: the row is \"17\", but rows run from 0 to 16"},
        {"negative row", [](Line& l) { l.row = "-2"; }, "entry 7: the row is \"-2\""},
        {"column past the right edge", [](Line& l) { l.column = "72"; }, "entry 7: the column is \"72\""},
        {"column in words", [](Line& l) { l.column = "left"; }, "entry 7: the column is \"left\""},
        {"no text", [](Line& l) { l.text = ""; }, "entry 7: has no text"},
        {"tab", [](Line& l) { l.text = "a\tb"; }, "entry 7: control character 9"},
        {"trailing space", [](Line& l) { l.text = "ab "; }, "entry 7: ends with a space"},
        {"character outside the code page", [](Line& l) { l.text = "a\xE2\x86\x92"; }, "entry 7: character"},
        {"malformed UTF-8", [](Line& l) { l.text = "a\xC5"; }, "entry 7: malformed UTF-8"},
        {"no glyph", [](Line& l) { l.text = "a~b"; }, "entry 7: the caption font has no glyph for character 2"},
    };
    GlyphAdvances advances = evenAdvances();
    // An advance of 0 for '~' marks a byte the font has no glyph for; in "a~b" that byte is the
    // second character.
    advances.pixels[static_cast<unsigned char>('~')] = 0;
    for (const Case& c : cases) {
        std::vector<Line> lines = validLines();
        c.change(lines[6]);
        std::string bytes;
        std::vector<std::string> errors;
        EXPECT_FALSE(buildCaptions(sourceOf(lines), "t.txt", &advances, bytes, errors)) << c.what;
        // On any fault, nothing is written to bytes.
        EXPECT_TRUE(bytes.empty()) << c.what;
        ASSERT_FALSE(errors.empty()) << c.what;
        EXPECT_NE(errors.front().find(c.expected), std::string::npos) << c.what << ": " << errors.front();
        // Every message must begin with the file name and a colon, so it can be traced to the
        // source.
        EXPECT_EQ(errors.front().rfind("t.txt:", 0), 0u) << c.what << ": " << errors.front();
    }
}

TEST(CaptionSource, EntryNumberingFaultsAreReported) {
    const std::string source = sourceOf(validLines());
    struct Case {
        const char* what;
        std::string source;
        const char* expected;
    };
    // Adding one to the position of "\n12 " gives the start of entry 12's line; entry12 keeps its
    // own newline.
    const std::size_t line12 = source.find("\n12 ") + 1;
    const std::size_t line13 = source.find("\n13 ") + 1;
    const std::string entry12 = source.substr(line12, line13 - line12);
    std::string missing = source;
    missing.erase(line12, entry12.size());
    std::string twice = source;
    // Putting a copy in before entry 13 gives entry 12 twice, one after the other.
    twice.insert(line13, entry12);
    std::string swapped = source;
    swapped.erase(line12, entry12.size());
    // After the erase, text beyond line12 has moved back by entry12's size, so entry 14's old
    // position is shifted by that much; the order becomes 11, 13, 12, 14.
    swapped.insert(source.find("\n14 ") + 1 - entry12.size(), entry12);
    const Case cases[] = {
        {"missing", missing, "entry 12: missing"},
        {"twice", twice, "entry 12: given a second time"},
        {"out of order", swapped, "entry 13: out of order, expected entry 12"},
        {"beyond the table", source + "43 1 2 0 - abc\n", "entry 43: there are only entries 1 to 42"},
        {"no number", source + "Medal\n", "expected an entry number"},
        {"a line without its time and place", source + "01 Medal za odwagę\n", "entry 1"},
    };
    const GlyphAdvances advances = evenAdvances();
    for (const Case& c : cases) {
        std::string bytes;
        std::vector<std::string> errors;
        EXPECT_FALSE(buildCaptions(c.source, "t.txt", &advances, bytes, errors)) << c.what;
        for (const std::string& e : errors) EXPECT_EQ(e.find("t.txt:0:"), std::string::npos) << c.what << ": " << e;
        bool found = false;
        // One fault can bring several messages, so the expected text may be in any of them.
        for (const std::string& e : errors) found = found || e.find(c.expected) != std::string::npos;
        EXPECT_TRUE(found) << c.what << ": " << (errors.empty() ? "no error" : errors.front());
    }
}

// Runs of missing entries are one message each, at the source's last line; a source without lines
// names no line (there is no line 0).
TEST(CaptionSource, MissingEntriesAreReportedOncePerRunAtTheEnd) {
    const std::string source = sourceOf(validLines());
    // Removing from entry 20's line to the start of entry 25's line takes out entries 20 to 24.
    const std::size_t from = source.find("\n20 ") + 1;
    const std::size_t to = source.find("\n25 ") + 1;
    std::string gap = source;
    gap.erase(from, to - from);
    // Each line ends in a newline, so the count of newlines is the number of the last line, where
    // the run is reported.
    const long lines = std::count(gap.begin(), gap.end(), '\n');
    struct Case {
        const char* what;
        std::string source;
        std::string missing;  // the one message of missing entries, the last one
    };
    const Case cases[] = {
        {"empty", "", "t.txt: entries 1 to 42: missing"},
        {"only a comment", "# nothing yet\n", "t.txt:1: entries 1 to 42: missing"},
        {"entries 20 to 24 taken out", gap, "t.txt:" + std::to_string(lines) + ": entries 20 to 24: missing"},
    };
    for (const Case& c : cases) {
        std::string bytes;
        std::vector<std::string> errors;
        EXPECT_FALSE(buildCaptions(c.source, "t.txt", nullptr, bytes, errors)) << c.what;
        ASSERT_FALSE(errors.empty()) << c.what;
        EXPECT_EQ(errors.back(), c.missing) << c.what;
        // Each case has exactly one run of missing entries, so exactly one message may say
        // "missing".
        EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                                [](const std::string& e) { return e.find("missing") != std::string::npos; }),
                  1)
            << c.what;
    }
}

// The tool stops the build with the entry named and writes nothing: for a fault of the source
// alone, and, given the glyph file, for a line that runs past the picture's right edge.
TEST(CaptionTool, StopsTheBuildNamingTheEntryAndWritesNothing) {
    const char* dir = std::getenv("VANDRIX_TEST_OUTPUT");
    // Files go to VANDRIX_TEST_OUTPUT when it is set, and to the working directory otherwise.
    const std::string base = std::string(dir ? dir : ".") + "/caption_tool_";
    // A glyph file of codes 32 to 255 without pixels, each advancing 8 pixels.
    std::string glyphs = "VXGL";
    // 32 and 224 match the first code and the number of codes from 32 to 255; one five-byte record
    // follows for each code.
    glyphs += {32, 0, static_cast<char>(224), 0};
    for (int i = 0; i < 224; ++i) glyphs += {0, 0, 0, 0, 8};
    {
        std::ofstream out(base + "glyphs.bin", std::ios::binary);
        out << glyphs;
    }
    struct Case {
        const char* what;
        std::function<void(Line&)> change;  // applied to entry 20
        std::string options;
        std::string message;
    };
    const Case cases[] = {
        {"ends before it starts", [](Line& l) { l.end = "70"; }, "",
         "entry 20: ends at 70 s, not after its start at 71 s"},
        {"too wide", [](Line& l) { l.text = std::string(45, 'x'); }, " --glyphs \"" + base + "glyphs.bin\"",
         "entry 20: 360 pixels wide from 177, past the picture's 512"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Line> lines = validLines();
        c.change(lines[19]);
        {
            std::ofstream out(base + "source.txt", std::ios::binary);
            out << sourceOf(lines);
        }
        // Any output left by an earlier run is removed, so the check below shows that this run
        // wrote nothing.
        std::remove((base + "out.bin").c_str());
        // Paths are quoted in case they hold spaces, and stderr goes to a file so its message can
        // be searched.
        const std::string command = std::string("\"") + VANDRIX_CAPTIONS_TOOL + "\" \"" + base + "source.txt\" \"" +
                                    base + "out.bin\"" + c.options + " 2> \"" + base + "stderr.txt\"";
        // A failed run of the tool must give a non-zero status from std::system.
        EXPECT_NE(std::system(command.c_str()), 0);
        std::ifstream err(base + "stderr.txt");
        const std::string message((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_FALSE(std::ifstream(base + "out.bin").good());
    }
    // The same glyphs take the line where it fits.
    std::vector<Line> lines = validLines();
    // At the left edge, 64 characters of 8 pixels are 512, exactly the picture's width, so the
    // tool must succeed and write the file.
    lines[19].column = "-";
    lines[19].text = std::string(64, 'x');
    {
        std::ofstream out(base + "source.txt", std::ios::binary);
        out << sourceOf(lines);
    }
    const std::string command = std::string("\"") + VANDRIX_CAPTIONS_TOOL + "\" \"" + base + "source.txt\" \"" + base +
                                "out.bin\" --glyphs \"" + base + "glyphs.bin\"";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(std::ifstream(base + "out.bin").good());
}

}  // namespace
}  // namespace vandrix
