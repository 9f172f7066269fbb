// The one line reader of the content sources (the song score, the scene script, the mask shapes):
// lines with their comments removed, split into words, each knowing where it stands as
// "file:line" for messages.
#pragma once

#include <string>
#include <vector>

#include "quote.h"

namespace vandrix {

struct SourceLine {
    std::string where;  // "file:line"
    int number = 0;     // from 1
    bool indented = false;  // the line begins with white space
    std::vector<std::string> words;
};

struct SourceRules {
    // A '#' right after a letter is part of a word (a sharp in a note name such as C#4), not a
    // comment.
    bool sharpsAfterLetters = false;
    // Double quotes group words with spaces into one word (the quotes are dropped).
    bool quotedWords = false;
};

// The lines of `text` that hold words; `name` is the file name used in `where`. A '#' starts a
// comment that runs to the end of the line.
std::vector<SourceLine> readSourceLines(const std::string& text, const std::string& name, SourceRules rules = {});

}  // namespace vandrix
