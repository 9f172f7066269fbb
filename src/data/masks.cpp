#include "data/masks.h"

namespace vandrix {

const unsigned char* pictureMaskFile(int mask) {
    if (mask < 1 || mask > pictureMaskCount) return nullptr;
    return data::pictureMaskFiles + (mask - 1) * pictureMaskFileSize;
}

}  // namespace vandrix
