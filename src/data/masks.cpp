/*
 * Returns mask n's BMP at (n - 1) x 66614 bytes into the block set by usePictureMaskFiles, or into
 * the embedded block while none is set.
 */
#include "data/masks.h"

namespace vandrix {

namespace {

const unsigned char* files = nullptr;  // null: the embedded masks

}  // namespace

void usePictureMaskFiles(const unsigned char* masks) { files = masks; }

const unsigned char* pictureMaskFile(int mask) {
    if (mask < 1 || mask > pictureMaskCount) return nullptr;
    return (files != nullptr ? files : data::pictureMaskFiles) + (mask - 1) * pictureMaskFileSize;
}

}  // namespace vandrix
