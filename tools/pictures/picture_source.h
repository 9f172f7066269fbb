// Reading the picture source: where and when the three pictures are shown, and the fade.
#pragma once

#include <string>
#include <vector>

namespace vandrix {

// Converts the picture source to the picture file (data/picture_file.h).
//
// Source format (lines read by readSourceLines, '#' starting a comment):
//   picture N START END mask M at X Y [then X Y] half-width W
//   fade START END
// Pictures 1, 2 and 3 once each, in order, and one fade. Times are plain numbers of seconds with
// the start before the end; M is 1, 2 or 3; W is above 0.
//
// On failure returns false, leaves `bytes` empty and appends one message per problem to `errors`,
// each starting with "<sourceName>:<line>:".
bool buildPictures(const std::string& source, const std::string& sourceName, std::string& bytes,
                   std::vector<std::string>& errors);

}  // namespace vandrix
