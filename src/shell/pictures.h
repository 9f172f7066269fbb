// The picture overlays: three black silhouettes near the end and the fade to black, placed and
// timed by the picture table (data/pictures.h); the renderers draw them (frame_fixed.cpp,
// frame_shader.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/pictures.h"

namespace vandrix {

inline constexpr int pictureSize = 256;
inline constexpr int pictureTexelBytes = pictureSize * pictureSize * 4;

// Converts the pixel bytes of one 256x256 8-bit mask (65536 bytes, rows bottom-up as a BMP
// stores them) into RGBA texels: the bytes are read in reverse order, a non-zero byte gives a
// white transparent texel (255, 255, 255, 0) and a zero byte a black opaque one (0, 0, 0, 255).
void maskToTexels(const std::uint8_t* pixels, std::uint8_t* texels);

// The pixel bytes of an embedded 256x256 8-bit BMP mask, or null when the file is not one.
const std::uint8_t* maskPixels(const std::uint8_t* bmp, std::size_t size);

// Opacity of a picture at time t with the window start .. end (0.75 at most, three-second
// quarter-sine ramps), and of the fade (0 at start, towards 1 at end).
float pictureAlpha(float t, float start, float end);
float fadeAlpha(float t, float start, float end);

// The quad of picture 1, 2 or 3 in normalised coordinates of the picture area, its four corners
// (x, y) in drawing order, their texture coordinates (s, t), and the 0-based texture it shows.
// False for any other picture number.
bool pictureQuad(int picture, float corners[8], float texCoords[8], int* texture);

// How picture 1, 2 or 3 is shown (the picture table's row, data/pictures.h); null for any other
// picture number.
const PictureRow* pictureRow(int picture);

}  // namespace vandrix
