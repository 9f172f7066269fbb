// The frame body on the shader renderer: the same content, order and fades as the fixed one.
#include "shell/frame_shader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "data/glyphs.h"
#include "data/masks.h"
#include "render/update.h"
#include "shell/captions.h"
#include "shell/demo.h"
#include "shell/pictures.h"

namespace vandrix {

namespace {

constexpr int areaWidth = 512;

// A point in normalised coordinates of the area, in window pixels: the viewport transform.
float windowX(PixelRect area, float x) {
    const float half = static_cast<float>(area.width) * 0.5f;
    return x * half + (static_cast<float>(area.x) + half);
}
float windowY(PixelRect area, float y) {
    const float half = static_cast<float>(area.height) * 0.5f;
    return y * half + (static_cast<float>(area.y) + half);
}

}  // namespace

FrameLayout frameLayout(int width, int height) {
    FrameLayout layout;
    layout.width = width;
    layout.height = height;
    const double scale = std::min(static_cast<double>(width) / areaWidth,
                                  static_cast<double>(height) / pictureAreaHeight);
    layout.area.width = std::min(width, static_cast<int>(std::lround(areaWidth * scale)));
    layout.area.height = std::min(height, static_cast<int>(std::lround(pictureAreaHeight * scale)));
    layout.area.x = (width - layout.area.width) / 2;
    layout.area.y = (height - layout.area.height) / 2;
    layout.scale = static_cast<float>(layout.area.height) / static_cast<float>(pictureAreaHeight);
    return layout;
}

namespace {

void makeGlyphs(ShaderFrame* frame) {
    if (!createGlyphAtlas(&frame->glyphs, data::captionGlyphs, data::captionGlyphsSize, data::captionGlyphsSmooth,
                          data::captionGlyphsSmoothSize, frame->layout.scale)) {
        std::fprintf(stderr, "vandrix: the caption glyphs are malformed\n");
    }
}

}  // namespace

bool createShaderFrame(ShaderFrame* frame, const Scene* scene, FrameLayout layout) {
    *frame = ShaderFrame{};
    frame->layout = layout;
    if (!createShaderRenderer(&frame->renderer, scene, currentGlslDialect())) return false;
    makeGlyphs(frame);
    std::vector<std::uint8_t> texels(pictureTexelBytes, 0);
    for (int m = 0; m < 3; ++m) {
        const unsigned char* file = pictureMaskFile(m + 1);
        const std::uint8_t* pixels = maskPixels(file, file != nullptr ? pictureMaskFileSize : 0);
        std::fill(texels.begin(), texels.end(), 0);
        if (pixels != nullptr) maskToTexels(pixels, texels.data());
        frame->pictures[m] = shaderCreateTexture(texels.data(), pictureSize, pictureSize);
    }
    return true;
}

void freeShaderFrame(ShaderFrame* frame) {
    if (frame == nullptr) return;
    for (unsigned& p : frame->pictures) {
        shaderDeleteTexture(p);
        p = 0;
    }
    freeGlyphAtlas(&frame->glyphs);
    freeShaderRenderer(&frame->renderer);
}

void resizeShaderFrame(ShaderFrame* frame, FrameLayout layout) {
    const bool rescaled = layout.scale != frame->layout.scale;
    frame->layout = layout;
    if (!rescaled) return;
    freeGlyphAtlas(&frame->glyphs);
    makeGlyphs(frame);
}

void drawShaderFrame(ShaderFrame* frame, Scene* scene, float t) {
    ShaderRenderer* r = &frame->renderer;
    const FrameLayout& layout = frame->layout;
    const PixelRect area = layout.area;
    shaderBeginFrame(r, layout.width, layout.height);
    // The fade has closed: the frame drawn at the end stays black.
    if (t >= demoEndTime) {
        shaderClear(r, 0.0f, 0.0f, 0.0f);
        return;
    }
    shaderClear(r, scene->background[0], scene->background[1], scene->background[2]);

    const float held = sceneTime(t);
    updateScene(scene, held);
    shaderRenderScene(r, scene, held, area);

    for (const PictureWindow& w : pictureWindows) {
        if (t < w.start || t >= w.end) continue;
        float corners[8], texCoords[8];
        int texture = 0;
        if (!pictureQuad(w.picture, corners, texCoords, &texture)) continue;
        const float color[4] = {1.0f, 1.0f, 1.0f, pictureAlpha(t, w.start, w.end)};
        shaderDrawQuad(r, corners, texCoords, frame->pictures[texture], color, area);
    }
    if (t >= fadeStart && t < fadeEnd) {
        const float corners[8] = {-1.0f, 1.0f, 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, -1.0f};
        const float color[4] = {0.0f, 0.0f, 0.0f, fadeAlpha(t, fadeStart, fadeEnd)};
        shaderDrawQuad(r, corners, nullptr, 0, color, area);
    }

    shaderClearOutside(r, area);

    const Caption* table = captionTable();
    for (int i = 0; i < captionCount; ++i) {
        const Caption& c = table[i];
        if (t < c.start || t >= c.end) continue;
        float x = 0.0f, y = 0.0f;
        captionPosition(c, &x, &y);
        const float color[4] = {1.0f, 1.0f, 1.0f, captionAlpha(t, c.start, c.end)};
        shaderDrawText(r, &frame->glyphs, windowX(area, x), windowY(area, y), layout.scale, c.text,
                       std::strlen(c.text), color);
    }
}

}  // namespace vandrix
