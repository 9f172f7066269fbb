// The caption texts: the embedded strings, the Windows-1250 conversion and the source checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "caption_source.h"
#include "cp1250.h"
#include "data/captions.h"

namespace vandrix::data {
extern const unsigned char captionBytes[];
extern const std::size_t captionBytesSize;
}  // namespace vandrix::data

namespace vandrix {
namespace {

// ---- The embedded texts ----

TEST(EmbeddedCaptions, EveryTextHasItsTableLengthAndOnlyPrintableBytes) {
    std::size_t total = 0;
    for (int entry = 1; entry <= captionCount; ++entry) {
        const char* text = captionText(entry);
        ASSERT_NE(text, nullptr) << "entry " << entry;
        EXPECT_EQ(std::strlen(text), static_cast<std::size_t>(captionLengths[entry - 1])) << "entry " << entry;
        for (const char* p = text; *p; ++p) {
            EXPECT_GE(static_cast<unsigned char>(*p), 32) << "entry " << entry << " byte " << (p - text);
        }
        total += std::strlen(text) + 1;
    }
    EXPECT_EQ(total, data::captionBytesSize);
}

TEST(EmbeddedCaptions, FirstTwoLinesAreTheFixedOpening) {
    EXPECT_STREQ(captionText(1), "Medal za odwag\xEA");
    EXPECT_STREQ(captionText(2), "nale\xBFy si\xEA ka\xBF" "demu,");
}

TEST(EmbeddedCaptions, EntriesOutsideTheTableGiveNull) {
    EXPECT_EQ(captionText(0), nullptr);
    EXPECT_EQ(captionText(-1), nullptr);
    EXPECT_EQ(captionText(captionCount + 1), nullptr);
}

TEST(EmbeddedCaptions, TheCheckedInSourceConverts) {
    std::ifstream in(VANDRIX_CAPTIONS_SOURCE, std::ios::binary);
    ASSERT_TRUE(in);
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string bytes;
    std::vector<std::string> errors;
    EXPECT_TRUE(buildCaptions(source, "captions.txt", bytes, errors));
    EXPECT_TRUE(errors.empty()) << errors.front();
    ASSERT_EQ(bytes.size(), data::captionBytesSize);
    EXPECT_EQ(std::memcmp(bytes.data(), data::captionBytes, bytes.size()), 0);
}

// ---- Windows-1250 ----

TEST(Cp1250, PolishLettersAreSingleBytes) {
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
    int undefined = 0;
    for (int b = 0; b < 256; ++b) {
        const char32_t u = unicodeFromCp1250(static_cast<unsigned char>(b));
        if (b >= 0x80 && u == 0) {
            ++undefined;
            continue;
        }
        EXPECT_EQ(cp1250FromUnicode(u), b) << "byte " << b;
        if (b >= 0x80) {
            EXPECT_GE(u, 0xA0u) << "byte " << b;  // never a C1 control
        }
    }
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
        EXPECT_FALSE(utf8ToCp1250(c, out, error)) << c;
        EXPECT_FALSE(error.empty());
    }
}

// ---- The source checks ----

// Concatenation without operator+ on temporaries, which GCC 12 warns about wrongly.
std::string cat(std::string_view a, std::string_view b) {
    std::string s(a);
    s.append(b);
    return s;
}

// A valid source: every entry filled with letters to its length, with a Polish letter in each
// line of at least three bytes so that UTF-8 and Windows-1250 lengths differ.
std::vector<std::string> validTexts() {
    std::vector<std::string> texts;
    for (int i = 0; i < captionCount; ++i) {
        const int length = captionLengths[i];
        texts.push_back(length >= 3 ? cat("ż", std::string(length - 1, 'a')) : std::string(length, 'a'));
    }
    return texts;
}

std::string sourceOf(const std::vector<std::string>& texts) {
    std::string s = "# comment\n\n";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i < 9) s += '0';
        s += std::to_string(i + 1);
        s += ' ';
        s += texts[i];
        s += '\n';
    }
    return s;
}

TEST(CaptionSource, ValidSourceGivesFortyTwoTerminatedStrings) {
    std::string bytes;
    std::vector<std::string> errors;
    ASSERT_TRUE(buildCaptions(sourceOf(validTexts()), "t.txt", bytes, errors)) << errors.front();
    std::size_t at = 0;
    for (int i = 0; i < captionCount; ++i) {
        const std::size_t end = bytes.find('\0', at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(end - at, static_cast<std::size_t>(captionLengths[i]));
        if (captionLengths[i] >= 3) {
            EXPECT_EQ(static_cast<unsigned char>(bytes[at]), 0xBF);
        }
        at = end + 1;
    }
    EXPECT_EQ(at, bytes.size());
}

TEST(CaptionSource, CrLfLineEndingsAndAByteOrderMarkAreAccepted) {
    const std::string source = sourceOf(validTexts());
    std::string crlf = "\xEF\xBB\xBF";
    for (char c : source) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string a, b;
    std::vector<std::string> errors;
    ASSERT_TRUE(buildCaptions(source, "t.txt", a, errors));
    ASSERT_TRUE(buildCaptions(crlf, "t.txt", b, errors)) << errors.front();
    EXPECT_EQ(a, b);
}

TEST(CaptionSource, EachFaultFailsAndNamesTheEntry) {
    struct Case {
        const char* what;
        int entry;             // 1-based entry to change
        std::string text;      // its replacement text
        const char* expected;  // a piece of the message
    };
    const std::string seven(captionLengths[6], 'a');
    const Case cases[] = {
        {"one byte short", 7, seven.substr(1), "entry 7: 27 bytes"},
        {"one byte long", 7, cat(seven, "a"), "entry 7: 29 bytes"},
        {"UTF-8 length instead of Windows-1250 length", 7, cat("ąą", seven.substr(4)), "entry 7: 26 bytes"},
        {"tab", 7, cat("a\t", seven.substr(2)), "entry 7: control character 9"},
        {"trailing space", 7, cat(seven.substr(1), " "), "entry 7: starts or ends with a space"},
        {"leading space", 7, cat(" ", seven.substr(1)), "entry 7: starts or ends with a space"},
        {"character outside the code page", 7, cat("\xE2\x86\x92", seven.substr(1)), "entry 7: character"},
        {"malformed UTF-8", 7, cat("\xC5", seven.substr(1)), "entry 7: malformed UTF-8"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> texts = validTexts();
        texts[c.entry - 1] = c.text;
        std::string bytes;
        std::vector<std::string> errors;
        EXPECT_FALSE(buildCaptions(sourceOf(texts), "t.txt", bytes, errors)) << c.what;
        EXPECT_TRUE(bytes.empty()) << c.what;
        ASSERT_FALSE(errors.empty()) << c.what;
        EXPECT_NE(errors.front().find(c.expected), std::string::npos) << c.what << ": " << errors.front();
        EXPECT_EQ(errors.front().rfind("t.txt:", 0), 0u) << c.what << ": " << errors.front();
    }
}

TEST(CaptionSource, EntryNumberingFaultsAreReported) {
    const std::string source = sourceOf(validTexts());
    struct Case {
        const char* what;
        std::string source;
        const char* expected;
    };
    const std::size_t line12 = source.find("\n12 ") + 1;
    const std::size_t line13 = source.find("\n13 ") + 1;
    const std::string entry12 = source.substr(line12, line13 - line12);
    std::string missing = source;
    missing.erase(line12, entry12.size());
    std::string twice = source;
    twice.insert(line13, entry12);
    std::string swapped = source;
    swapped.erase(line12, entry12.size());
    swapped.insert(source.find("\n14 ") + 1 - entry12.size(), entry12);
    const Case cases[] = {
        {"missing", missing, "entry 12: missing"},
        {"twice", twice, "entry 12: given a second time"},
        {"out of order", swapped, "entry 13: out of order, expected entry 12"},
        {"beyond the table", source + "43 abc\n", "entry 43: there are only entries 1 to 42"},
        {"no number", source + "Medal\n", "expected an entry number"},
    };
    for (const Case& c : cases) {
        std::string bytes;
        std::vector<std::string> errors;
        EXPECT_FALSE(buildCaptions(c.source, "t.txt", bytes, errors)) << c.what;
        bool found = false;
        for (const std::string& e : errors) found = found || e.find(c.expected) != std::string::npos;
        EXPECT_TRUE(found) << c.what << ": " << (errors.empty() ? "no error" : errors.front());
    }
}

TEST(CaptionTool, StopsTheBuildNamingTheEntryAndWritesNothing) {
    const char* dir = std::getenv("VANDRIX_TEST_OUTPUT");
    const std::string base = std::string(dir ? dir : ".") + "/caption_tool_";
    std::vector<std::string> texts = validTexts();
    texts[19] += "x";  // entry 20 one byte too long
    {
        std::ofstream out(base + "source.txt", std::ios::binary);
        out << sourceOf(texts);
    }
    std::remove((base + "out.bin").c_str());
    const std::string command = std::string("\"") + VANDRIX_CAPTIONS_TOOL + "\" \"" + base + "source.txt\" \"" +
                                base + "out.bin\" 2> \"" + base + "stderr.txt\"";
    EXPECT_NE(std::system(command.c_str()), 0);
    std::ifstream err(base + "stderr.txt");
    const std::string message((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(message.find("entry 20: 24 bytes in Windows-1250, but the caption table gives it 23"), std::string::npos)
        << message;
    EXPECT_FALSE(std::ifstream(base + "out.bin").good());
}

}  // namespace
}  // namespace vandrix
