// Source text quoted in the content tools' messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vandrix {

// The most characters of a source a message quotes: a longer stretch (a line of a megabyte, a
// runaway word) is cut after this many whole UTF-8 characters and "..." follows, so that the
// message stays one readable line.
constexpr std::size_t kQuotedCharacters = 60;
std::string clipQuoted(std::string_view text);

}  // namespace vandrix
