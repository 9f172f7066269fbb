// The picture overlays: three black silhouettes near the end and the fade to black, as the frame
// places and times them; the renderers draw them (frame_fixed.cpp, frame_shader.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vandrix {

inline constexpr int pictureSize = 256;
inline constexpr int pictureTexelBytes = pictureSize * pictureSize * 4;

// The picture windows of the timeline and the fade, in drawing order.
struct PictureWindow {
    int picture;
    float start;
    float end;
};
inline constexpr PictureWindow pictureWindows[3] = {{1, 198.0f, 206.0f}, {2, 206.0f, 214.0f}, {3, 214.0f, 222.0f}};
inline constexpr float fadeStart = 219.0f;
inline constexpr float fadeEnd = 224.0f;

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

// How picture 1, 2 or 3 is placed: the 0-based texture it shows, the quad's first translation and
// a second one (zero for pictures 2 and 3), and its half width; the quad spans y -0.75 to 0.75.
// Null for any other picture number.
struct PictureRow {
    int texture;
    float first[3];
    float second[3];
    float halfWidth;
};
const PictureRow* pictureRow(int picture);

}  // namespace vandrix
