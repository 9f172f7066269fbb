#include "caption_source.h"

#include "quote.h"

#include <cctype>
#include <cstddef>

#include "cp1250.h"
#include "data/captions.h"

namespace vandrix {
namespace {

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

}  // namespace

bool buildCaptions(std::string_view source, std::string_view sourceName, std::string& bytes,
                   std::vector<std::string>& errors) {
    const std::size_t errorsBefore = errors.size();
    std::string texts[captionCount];
    bool seen[captionCount] = {};
    int expected = 1;
    int lastLine = 0;

    if (source.substr(0, 3) == "\xEF\xBB\xBF") source.remove_prefix(3);  // a byte order mark some editors write
    for (const SourceLine& line : splitLines(source)) {
        lastLine = line.number;
        const std::string at = std::string(sourceName) + ":" + std::to_string(line.number) + ": ";
        std::string_view s = line.text;
        if (s.empty() || s.front() == '#') continue;

        std::size_t digits = 0;
        while (digits < s.size() && digits < 3 && std::isdigit(static_cast<unsigned char>(s[digits]))) ++digits;
        if (digits == 0 || digits >= s.size() || s[digits] != ' ') {
            errors.push_back(at + "expected an entry number, one space and the text: " + quoted(s));
            continue;
        }
        const int entry = std::stoi(std::string(s.substr(0, digits)));
        const std::string_view text = s.substr(digits + 1);
        const std::string name = at + "entry " + std::to_string(entry) + ": ";
        if (entry < 1 || entry > captionCount) {
            errors.push_back(name + "there are only entries 1 to " + std::to_string(captionCount));
            continue;
        }
        if (seen[entry - 1]) {
            errors.push_back(name + "given a second time");
            continue;
        }
        if (entry != expected) {
            errors.push_back(name + "out of order, expected entry " + std::to_string(expected));
        }
        seen[entry - 1] = true;
        expected = entry + 1;

        std::string converted;
        std::string problem;
        if (!utf8ToCp1250(text, converted, problem)) {
            errors.push_back(name + problem);
            continue;
        }
        bool ok = true;
        for (std::size_t i = 0; i < converted.size(); ++i) {
            const auto byte = static_cast<unsigned char>(converted[i]);
            if (byte < 32 || byte == 127) {
                errors.push_back(name + "control character " + std::to_string(byte) + " at character " +
                                 std::to_string(i + 1));
                ok = false;
                break;
            }
        }
        if (!converted.empty() && (converted.front() == ' ' || converted.back() == ' ')) {
            errors.push_back(name + "starts or ends with a space: " + quoted(text));
            ok = false;
        }
        const int want = captionLengths[entry - 1];
        if (static_cast<int>(converted.size()) != want) {
            errors.push_back(name + std::to_string(converted.size()) +
                             " bytes in Windows-1250, but the caption table gives it " + std::to_string(want) +
                             ": " + quoted(text));
            ok = false;
        }
        if (ok) texts[entry - 1] = converted;
    }

    for (int i = 0; i < captionCount; ++i) {
        if (!seen[i]) {
            errors.push_back(std::string(sourceName) + ":" + std::to_string(lastLine) + ": entry " +
                             std::to_string(i + 1) + ": missing");
        }
    }
    bytes.clear();
    if (errors.size() != errorsBefore) return false;
    for (const std::string& text : texts) {
        bytes += text;
        bytes += '\0';
    }
    return true;
}

}  // namespace vandrix
