// The picture overlays: mask conversion, where the three silhouettes lie, and the opacities.
#include "shell/pictures.h"

#include <cmath>

#include "data/masks.h"

namespace vandrix {

namespace {

// Peak opacity of a picture; also the scale of both sine ramps in pictureAlpha.
constexpr double peakAlpha = static_cast<double>(0.75f);
constexpr double sixthPi = static_cast<double>(0.5235988f);
constexpr double halfPi = static_cast<double>(1.5707964f);
constexpr int maskPixelCount = pictureSize * pictureSize;
constexpr std::size_t bmpPixelOffset = pictureMaskPixelOffset;  // file header, info header, 256 colours

std::uint32_t readLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t readLe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

}  // namespace

const std::uint8_t* maskPixels(const std::uint8_t* bmp, std::size_t size) {
    // The size check covers the headers plus one byte per pixel, so every later read stays inside
    // the buffer.
    if (bmp == nullptr || size < bmpPixelOffset + maskPixelCount) return nullptr;
    if (bmp[0] != 'B' || bmp[1] != 'M') return nullptr;
    // Standard BMP fields: the pixel data offset must match exactly and the info header must be 40
    // bytes.
    if (readLe32(bmp + 10) != bmpPixelOffset || readLe32(bmp + 14) != 40) return nullptr;
    if (readLe32(bmp + 18) != static_cast<std::uint32_t>(pictureSize) ||
        readLe32(bmp + 22) != static_cast<std::uint32_t>(pictureSize))
        return nullptr;
    // Only 8 bits per pixel with compression 0 is accepted, so the pixel bytes can be read one per
    // texel.
    if (readLe16(bmp + 28) != 8 || readLe32(bmp + 30) != 0) return nullptr;
    return bmp + bmpPixelOffset;
}

void maskToTexels(const std::uint8_t* pixels, std::uint8_t* texels) {
    for (int k = 0; k < maskPixelCount; ++k) {
        // Reading from the end turns the whole image 180 degrees: texel 0 takes the last stored
        // byte.
        const std::uint8_t v = pixels[maskPixelCount - 1 - k] != 0 ? 255 : 0;
        std::uint8_t* texel = texels + 4 * k;
        texel[0] = v;
        texel[1] = v;
        texel[2] = v;
        // Alpha is the inverse of the colour, so set mask bytes become transparent and zero bytes
        // black.
        texel[3] = static_cast<std::uint8_t>(255 - v);
    }
}

const PictureRow* pictureRow(int picture) {
    if (picture < 1 || picture > pictureCount) return nullptr;
    // Picture numbers are 1-based, so picture 1 is row 0.
    return &pictureTable().rows[picture - 1];
}

bool pictureQuad(int picture, float corners[8], float texCoords[8], int* texture) {
    const PictureRow* found = pictureRow(picture);
    if (found == nullptr) return false;
    const PictureRow& row = *found;
    const float dx = row.first[0] + row.second[0];
    const float dy = row.first[1] + row.second[1];
    const float w = row.halfWidth;
    // Corners go top-left, top-right, bottom-right, bottom-left, centred on the sum of the row's
    // two offsets.
    const float x[4] = {-w, w, w, -w};
    const float y[4] = {0.75f, 0.75f, -0.75f, -0.75f};
    // s runs from 1 to 0 across the quad, so the texture is mirrored left to right.
    const float s[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const float t[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (int k = 0; k < 4; ++k) {
        corners[2 * k] = x[k] + dx;
        corners[2 * k + 1] = y[k] + dy;
        texCoords[2 * k] = s[k];
        texCoords[2 * k + 1] = t[k];
    }
    *texture = row.texture;
    return true;
}

float pictureAlpha(float t, float start, float end) {
    const double td = t;
    double alpha;
    if (static_cast<double>(start) + 3.0 > td) {
        // (t - start) * pi/6 goes from 0 to pi/2 over three seconds; at t = start + 1.5, sin(pi/4)
        // gives about 0.53.
        alpha = peakAlpha * std::sin((td - start) * sixthPi);
    } else if (static_cast<double>(end) - 3.0 > td) {
        alpha = peakAlpha;
    } else {
        alpha = peakAlpha * std::sin((end - td) * sixthPi);
    }
    return static_cast<float>(alpha);
}

float fadeAlpha(float t, float start, float end) {
    const double e = end;
    // At t = start the angle is pi/2 (alpha 0), and at t = end it is 0 (alpha 1); halfway gives
    // about 0.71.
    return static_cast<float>(std::cos((e - t) / (e - start) * halfPi));
}

}  // namespace vandrix
