/*
 * Reads content source text line by line. readSourceLines strips each line's comment, hands the
 * rest to splitWords and keeps only the lines left with words, each tagged with its file:line.
 * clipQuoted shortens text quoted in messages to kQuotedCharacters characters.
 */
#include "source_lines.h"

#include <cctype>
#include <sstream>

namespace vandrix {

namespace {

std::vector<std::string> splitWords(const std::string& s, bool quotedWords) {
    std::vector<std::string> words;
    std::string cur;
    bool quoted = false;
    for (char c : s) {
        // An unmatched quote groups the rest of the line into one word, and an empty pair adds no
        // word.
        if (quotedWords && c == '"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
            if (!cur.empty()) words.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) words.push_back(cur);
    return words;
}

}  // namespace

std::vector<SourceLine> readSourceLines(const std::string& text, const std::string& name, SourceRules rules) {
    std::vector<SourceLine> lines;
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        std::size_t hash = raw.find('#');
        // Skips each '#' that follows a letter, so in "C#4 # 5" the comment starts at the second
        // '#'.
        while (rules.sharpsAfterLetters && hash != std::string::npos && hash > 0 &&
               std::isalpha(static_cast<unsigned char>(raw[hash - 1]))) {
            hash = raw.find('#', hash + 1);
        }
        if (hash != std::string::npos) raw.erase(hash);
        SourceLine line;
        line.words = splitWords(raw, rules.quotedWords);
        if (line.words.empty()) continue;
        line.where = name + ":" + std::to_string(number);
        line.number = number;
        // raw cannot be empty here, because it produced at least one word.
        line.indented = std::isspace(static_cast<unsigned char>(raw[0])) != 0;
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string clipQuoted(std::string_view text) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A byte that does not continue a UTF-8 character starts one.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == kQuotedCharacters) {
            return std::string(text.substr(0, i)) + "...";
        }
    }
    return std::string(text);
}

}  // namespace vandrix
