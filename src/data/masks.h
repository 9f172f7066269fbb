// The three picture masks: 256x256 8-bit BMP files, generated at build time from the shape
// descriptions in src/data/masks/ by vandrix-masks and embedded into vandrix_data one after another.
// Mask 1 (vehicle.txt) is shown as picture 2, mask 2 (medal.txt) as picture 3, mask 3 (robot.txt)
// as picture 1. Silhouette pixels are 0, all others 1.
#pragma once

#include <cstddef>

namespace vandrix::data {

// The three BMP files one after another, mask 1 first.
extern const unsigned char pictureMaskFiles[];
extern const std::size_t pictureMaskFilesSize;

}  // namespace vandrix::data

namespace vandrix {

inline constexpr int pictureMaskCount = 3;
inline constexpr std::size_t pictureMaskFileSize = 66614;  // 14 + 40 + 1024 + 65536
inline constexpr std::size_t pictureMaskPixelOffset = 1078;

// The BMP file of mask 1, 2 or 3 (pictureMaskFileSize bytes), or nullptr for any other number.
// The three files are contiguous: pictureMaskFile(1) + pictureMaskFileSize == pictureMaskFile(2).
const unsigned char* pictureMaskFile(int mask);

// Makes pictureMaskFile give the masks in `files` instead of the embedded ones: three files laid
// out as pictureMaskFiles, which must stay until the next call. Null goes back to the embedded masks.
void usePictureMaskFiles(const unsigned char* files);

}  // namespace vandrix
