#include "data/masks.h"

namespace vandrix::data {
extern const unsigned char pictureMaskFiles[];
extern const std::size_t pictureMaskFilesSize;
}  // namespace vandrix::data

namespace vandrix {

const unsigned char* pictureMaskFile(int mask) {
    if (mask < 1 || mask > pictureMaskCount) return nullptr;
    return data::pictureMaskFiles + (mask - 1) * pictureMaskFileSize;
}

}  // namespace vandrix
