#include "data/captions.h"

#include <array>

namespace vandrix {
namespace {

// The embedded texts follow one another, each with its NUL, in entry order.
constexpr std::array<int, captionCount> captionOffsets = [] {
    std::array<int, captionCount> offsets{};
    int at = 0;
    for (int i = 0; i < captionCount; ++i) {
        offsets[i] = at;
        at += captionLengths[i] + 1;
    }
    return offsets;
}();

const unsigned char* texts = nullptr;  // null: the embedded texts

}  // namespace

void useCaptionBytes(const unsigned char* bytes) { texts = bytes; }

const char* captionText(int entry) {
    if (entry < 1 || entry > captionCount) return nullptr;
    return reinterpret_cast<const char*>(texts != nullptr ? texts : data::captionBytes) + captionOffsets[entry - 1];
}

}  // namespace vandrix
