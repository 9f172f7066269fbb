// The picture overlays: mask conversion, the three textured silhouettes and the fade to black.
#include "shell/pictures.h"

#include <cmath>
#include <cstdlib>

#include "platform/gl.h"
#include "data/masks.h"

namespace vandrix {

namespace {

constexpr double peakAlpha = static_cast<double>(0.75f);
constexpr double sixthPi = static_cast<double>(0.5235988f);
constexpr double halfPi = static_cast<double>(1.5707964f);
constexpr int maskPixelCount = pictureSize * pictureSize;
constexpr std::size_t bmpPixelOffset = pictureMaskPixelOffset;  // file header, info header, 256 colours

struct PictureRow {
    int texture;  // 0-based index of the texture it shows
    float first[3];
    float second[3];  // applied after the texture is bound; zero for pictures 2 and 3
    float halfWidth;
};

constexpr PictureRow pictureRows[3] = {
    {2, {0.0f, -0.25f, 0.0f}, {-0.25f, 0.5f, 0.0f}, 1.0f},
    {0, {0.0f, -0.5f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0.75f},
    {1, {0.0f, -0.125f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0.5f},
};

std::uint32_t readLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t readLe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

void loadIdentityMatrices() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

}  // namespace

const std::uint8_t* maskPixels(const std::uint8_t* bmp, std::size_t size) {
    if (bmp == nullptr || size < bmpPixelOffset + maskPixelCount) return nullptr;
    if (bmp[0] != 'B' || bmp[1] != 'M') return nullptr;
    if (readLe32(bmp + 10) != bmpPixelOffset || readLe32(bmp + 14) != 40) return nullptr;
    if (readLe32(bmp + 18) != static_cast<std::uint32_t>(pictureSize) ||
        readLe32(bmp + 22) != static_cast<std::uint32_t>(pictureSize))
        return nullptr;
    if (readLe16(bmp + 28) != 8 || readLe32(bmp + 30) != 0) return nullptr;
    return bmp + bmpPixelOffset;
}

void maskToTexels(const std::uint8_t* pixels, std::uint8_t* texels) {
    for (int k = 0; k < maskPixelCount; ++k) {
        const std::uint8_t v = pixels[maskPixelCount - 1 - k] != 0 ? 255 : 0;
        std::uint8_t* texel = texels + 4 * k;
        texel[0] = v;
        texel[1] = v;
        texel[2] = v;
        texel[3] = static_cast<std::uint8_t>(255 - v);
    }
}

void createPictureTextures(PictureOverlay* overlay) {
    for (int m = 0; m < 3; ++m) {
        overlay->texels[m] = static_cast<std::uint8_t*>(std::calloc(pictureTexelBytes, 1));
        const unsigned char* file = pictureMaskFile(m + 1);
        const std::uint8_t* pixels = maskPixels(file, file != nullptr ? pictureMaskFileSize : 0);
        // A mask that is not a 256x256 8-bit BMP leaves its texels zero: an invisible picture.
        if (overlay->texels[m] != nullptr && pixels != nullptr) maskToTexels(pixels, overlay->texels[m]);
    }
    for (int m = 0; m < 3; ++m) {
        GLuint name = 0;
        glGenTextures(1, &name);
        overlay->texture[m] = name;
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        if (overlay->texels[m] != nullptr) {
            glTexImage2D(GL_TEXTURE_2D, 0, 4, pictureSize, pictureSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         overlay->texels[m]);
        }
    }
}

void freePictureTextures(PictureOverlay* overlay) {
    if (overlay == nullptr) return;
    for (int m = 0; m < 3; ++m) {
        if (overlay->texture[m] != 0) {
            const GLuint name = overlay->texture[m];
            glDeleteTextures(1, &name);
            overlay->texture[m] = 0;
        }
        std::free(overlay->texels[m]);
        overlay->texels[m] = nullptr;
    }
}

bool pictureQuad(int picture, float corners[8], float texCoords[8], int* texture) {
    if (picture < 1 || picture > 3) return false;
    const PictureRow& row = pictureRows[picture - 1];
    const float dx = row.first[0] + row.second[0];
    const float dy = row.first[1] + row.second[1];
    const float w = row.halfWidth;
    const float x[4] = {-w, w, w, -w};
    const float y[4] = {0.75f, 0.75f, -0.75f, -0.75f};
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
    return static_cast<float>(std::cos((e - t) / (e - start) * halfPi));
}

void drawPictureQuad(const PictureOverlay* overlay, int picture, float alpha) {
    if (picture < 1 || picture > 3) return;
    const PictureRow& row = pictureRows[picture - 1];
    glColor4f(1.0f, 1.0f, 1.0f, alpha);
    loadIdentityMatrices();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glTranslatef(row.first[0], row.first[1], row.first[2]);
    glBindTexture(GL_TEXTURE_2D, overlay->texture[row.texture]);
    if (picture == 1) glTranslatef(row.second[0], row.second[1], row.second[2]);
    const float w = row.halfWidth;
    glBegin(GL_QUADS);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(-w, 0.75f);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(w, 0.75f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(w, -0.75f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(-w, -0.75f);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glDisable(GL_BLEND);
}

void drawPicture(const PictureOverlay* overlay, int picture, float start, float end) {
    const float t = overlay->time;
    if (t < start || t >= end) return;
    drawPictureQuad(overlay, picture, pictureAlpha(t, start, end));
}

void drawFadeQuad(float alpha) {
    glColor4f(0.0f, 0.0f, 0.0f, alpha);
    loadIdentityMatrices();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBegin(GL_QUADS);
    glVertex2f(-1.0f, 1.0f);
    glVertex2f(1.0f, 1.0f);
    glVertex2f(1.0f, -1.0f);
    glVertex2f(-1.0f, -1.0f);
    glEnd();
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glDisable(GL_BLEND);
}

void drawFadeToBlack(const PictureOverlay* overlay, float start, float end) {
    const float t = overlay->time;
    if (t < start || t >= end) return;
    drawFadeQuad(fadeAlpha(t, start, end));
}

}  // namespace vandrix
