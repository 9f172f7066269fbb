// Reading the caption source: the UTF-8 text file with one line per caption entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vandrix {

// Converts the caption source to the embedded form: the texts of entries 1 to 42 in Windows-1250,
// each followed by a NUL, one after another.
//
// Source format: blank lines and lines starting with '#' are ignored; every other line is an entry
// number, one space and the text, with the entries in order 1 to 42. A text must convert to exactly
// captionLengths[entry - 1] bytes, each from 32 to 255, and must not start or end with a space.
// A leading UTF-8 byte order mark and a trailing CR on each line (CRLF files) are dropped.
//
// On failure returns false, leaves `bytes` empty and appends one message per problem to `errors`,
// each starting with "<sourceName>:<line>:" and naming the entry it concerns.
bool buildCaptions(std::string_view source, std::string_view sourceName, std::string& bytes,
                   std::vector<std::string>& errors);

}  // namespace vandrix
