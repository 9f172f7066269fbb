// The shader renderer's frame: its layout at any size and what it draws with.
#include "shell/frame_shader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "data/glyphs.h"
#include "data/masks.h"
#include "shell/frame.h"
#include "shell/pictures.h"

namespace vandrix {

namespace {

constexpr int areaWidth = 512;
constexpr int pictureBlock = 8;  // texels square: the blocks a picture's visible parts are found in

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

void makePictures(ShaderFrame* frame) {
    std::vector<std::uint8_t> texels(pictureTexelBytes, 0);
    for (int m = 0; m < 3; ++m) {
        const unsigned char* file = pictureMaskFile(m + 1);
        const std::uint8_t* pixels = maskPixels(file, file != nullptr ? pictureMaskFileSize : 0);
        std::fill(texels.begin(), texels.end(), 0);
        if (pixels != nullptr) maskToTexels(pixels, texels.data());
        frame->pictures[m] = shaderCreateTexture(texels.data(), pictureSize, pictureSize);
        findTextureParts(&frame->pictureParts[m], texels.data(), pictureSize, pictureSize, pictureBlock);
    }
}

void freePictures(ShaderFrame* frame) {
    for (unsigned& p : frame->pictures) {
        shaderDeleteTexture(p);
        p = 0;
    }
    for (TextureParts& parts : frame->pictureParts) freeTextureParts(&parts);
}

}  // namespace

bool createShaderFrame(ShaderFrame* frame, const Scene* scene, FrameLayout layout) {
    *frame = ShaderFrame{};
    frame->layout = layout;
    if (!createShaderRenderer(&frame->renderer, scene, currentGlslDialect())) return false;
    makeGlyphs(frame);
    makePictures(frame);
    return true;
}

void remakeShaderPictures(ShaderFrame* frame) {
    freePictures(frame);
    makePictures(frame);
}

void freeShaderFrame(ShaderFrame* frame) {
    if (frame == nullptr) return;
    freePictures(frame);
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
    FrameSeam seam;
    seam.renderer = RendererKind::shader;
    seam.shader = frame;
    drawFrameWith(seam, scene, t);
}

}  // namespace vandrix
