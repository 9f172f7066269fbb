// The shader renderer of the frame: the frame laid out at any size, drawn with the programs,
// the glyph atlas and the picture textures of render_shader.
#include "shell/frame_shader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "data/glyphs.h"
#include "data/masks.h"
#include "platform/gl_core.h"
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

// What the shader renderer draws a frame with: programs and scene buffers, the glyph atlas for
// the layout's scale, the three picture textures, and the framebuffer of its own when it draws
// offscreen.
struct ShaderFrame {
    ShaderRenderer renderer;
    GlyphAtlas glyphs;
    unsigned pictures[3] = {0, 0, 0};
    TextureParts pictureParts[3];  // where each picture is not wholly transparent
    FrameLayout layout;
    bool offscreen = false;
    int samples = 0;
    ShaderTarget target;
    // Drawn at a scale below 1 (the live demo's adaptive resolution): into `scaled`, at the
    // layout's size, then shown by present over the framebuffer bound when the frame started
    // (`shown`), `shownWidth` x `shownHeight`.
    bool scaling = false;
    ShaderTarget scaled;
    int shownWidth = 0, shownHeight = 0;
    int shown = 0;
};

ShaderFrame* shaderOf(void* drawing) { return static_cast<ShaderFrame*>(drawing); }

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

// The context's OpenGL version, from its version string ("4.5 (Compatibility Profile) Mesa ..."
// or "OpenGL ES 3.0 ..."): whether the programs' dialect can be had, and the text to say when not.
bool contextCanRunShaders(std::string* why) {
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (version == nullptr) {
        *why = "the OpenGL context gives no version";
        return false;
    }
    const char* number = version;
    const bool es = std::strncmp(version, "OpenGL ES", 9) == 0;
    while (*number != '\0' && (*number < '0' || *number > '9')) ++number;
    char* end = nullptr;
    const long major = std::strtol(number, &end, 10);
    const long minor = end != nullptr && *end == '.' ? std::strtol(end + 1, nullptr, 10) : 0;
    const bool enough = es ? major >= 3 : (major > 3 || (major == 3 && minor >= 3));
    if (!enough) {
        *why = std::string("it needs OpenGL 3.3 or OpenGL ES 3.0, and the context has OpenGL ") + version;
    }
    return enough;
}

// Builds everything for `scene` into `frame`, laid out as `layout`. False with the reason when
// the programs or the offscreen framebuffer cannot be had; nothing is left made then.
bool build(ShaderFrame* frame, const Scene* scene, std::string* why) {
    if (!contextCanRunShaders(why)) return false;
    if (!createShaderRenderer(&frame->renderer, scene, currentGlslDialect())) {
        *why = "its programs do not compile on this context";
        return false;
    }
    if (frame->offscreen &&
        !createShaderTarget(&frame->target, frame->layout.width, frame->layout.height, frame->samples)) {
        freeShaderRenderer(&frame->renderer);
        *why = "no " + std::to_string(frame->layout.width) + "x" + std::to_string(frame->layout.height) +
               " framebuffer can be made for it";
        return false;
    }
    makeGlyphs(frame);
    makePictures(frame);
    return true;
}

void release(ShaderFrame* frame) {
    freePictures(frame);
    freeGlyphAtlas(&frame->glyphs);
    freeShaderRenderer(&frame->renderer);
    if (frame->offscreen) freeShaderTarget(&frame->target);
    if (frame->scaling) freeShaderTarget(&frame->scaled);
    frame->scaling = false;
}

void* create(const Scene* scene, const FrameRequest& request, std::string* why) {
    auto* frame = new (std::nothrow) ShaderFrame();
    if (frame == nullptr) return nullptr;
    frame->layout = frameLayout(request.width, request.height);
    frame->offscreen = request.offscreen;
    frame->samples = request.samples;
    if (build(frame, scene, why)) return frame;
    delete frame;
    return nullptr;
}

void destroy(void* drawing) {
    ShaderFrame* frame = shaderOf(drawing);
    if (frame == nullptr) return;
    release(frame);
    delete frame;
}

// The scene's vertex buffer and the mesh ranges belong to the scene: all is made again for the
// new one.
bool useScene(void* drawing, const Scene* scene, std::string* why) {
    ShaderFrame* frame = shaderOf(drawing);
    release(frame);
    const FrameLayout layout = frame->layout;
    const bool offscreen = frame->offscreen;
    const int samples = frame->samples;
    *frame = ShaderFrame{};
    frame->layout = layout;
    frame->offscreen = offscreen;
    frame->samples = samples;
    if (build(frame, scene, why)) return true;
    delete frame;
    return false;
}

void remakePictures(void* drawing) {
    freePictures(shaderOf(drawing));
    makePictures(shaderOf(drawing));
}

// Lays the frames out for `width` x `height` (a window changed size, or the scale): the glyphs
// are made again for a new scale, the framebuffer of its own for a new size.
void layOut(ShaderFrame* frame, int width, int height) {
    if (width == frame->layout.width && height == frame->layout.height) return;
    const FrameLayout layout = frameLayout(width, height);
    const bool rescaled = layout.scale != frame->layout.scale;
    frame->layout = layout;
    if (frame->offscreen) {
        freeShaderTarget(&frame->target);
        createShaderTarget(&frame->target, width, height, frame->samples);
    }
    if (!rescaled) return;
    freeGlyphAtlas(&frame->glyphs);
    makeGlyphs(frame);
}

// The size asked, drawn at the scale asked: below 1 (never offscreen), the frame is drawn smaller
// into a framebuffer of its own and present shows it scaled up.
void resize(void* drawing, const FrameRequest& request) {
    ShaderFrame* frame = shaderOf(drawing);
    int width = request.width, height = request.height;
    const bool scaling = !frame->offscreen && request.scale > 0.0f && request.scale < 1.0f;
    if (scaling) {
        width = std::max(1, static_cast<int>(std::lround(width * static_cast<double>(request.scale))));
        height = std::max(1, static_cast<int>(std::lround(height * static_cast<double>(request.scale))));
    }
    const bool resized = frame->scaled.width != width || frame->scaled.height != height;
    const bool remake = frame->scaling != scaling || (scaling && resized);
    if (remake) {
        // Making and freeing framebuffers changes the binding: the one the frames start on is
        // bound again.
        GLint bound = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
        if (frame->scaling) freeShaderTarget(&frame->scaled);
        frame->scaling = scaling && createShaderTarget(&frame->scaled, width, height, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
        // Without a framebuffer for it the frame is drawn at the size asked.
        if (scaling && !frame->scaling) {
            width = request.width;
            height = request.height;
        }
    }
    frame->shownWidth = request.width;
    frame->shownHeight = request.height;
    layOut(frame, width, height);
}

// A point in normalised coordinates of the area, in window pixels: the viewport transform.
float windowX(PixelRect area, float x) {
    const float half = static_cast<float>(area.width) * 0.5f;
    return x * half + (static_cast<float>(area.x) + half);
}
float windowY(PixelRect area, float y) {
    const float half = static_cast<float>(area.height) * 0.5f;
    return y * half + (static_cast<float>(area.y) + half);
}

void clear(void* drawing, float red, float green, float blue, float fade) {
    ShaderFrame* frame = shaderOf(drawing);
    if (frame->offscreen) bindShaderTarget(&frame->target);
    if (frame->scaling) {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &frame->shown);
        bindShaderTarget(&frame->scaled);
    }
    shaderBeginFrame(&frame->renderer, frame->layout.width, frame->layout.height, fade);
    shaderClear(&frame->renderer, red, green, blue);
}

void scenePass(void* drawing, Scene* scene, float time) {
    ShaderFrame* frame = shaderOf(drawing);
    shaderRenderScene(&frame->renderer, scene, time, frame->layout.area);
}

void pictureQuadPass(void* drawing, int picture, float alpha) {
    ShaderFrame* frame = shaderOf(drawing);
    float corners[8], texCoords[8];
    int texture = 0;
    if (!pictureQuad(picture, corners, texCoords, &texture)) return;
    const float color[4] = {1.0f, 1.0f, 1.0f, alpha};
    shaderDrawQuad(&frame->renderer, corners, texCoords, frame->pictures[texture], color, frame->layout.area,
                   &frame->pictureParts[texture]);
}

// Everything so far has been drawn darkened by the fade already (clear), which spares a blended
// pass over the whole area.
void fade(void*, float) {}

void bars(void* drawing) {
    ShaderFrame* frame = shaderOf(drawing);
    shaderClearOutside(&frame->renderer, frame->layout.area);
}

void captionLine(void* drawing, float x, float y, float alpha, const char* text) {
    ShaderFrame* frame = shaderOf(drawing);
    const PixelRect area = frame->layout.area;
    const float color[4] = {1.0f, 1.0f, 1.0f, alpha};
    shaderDrawText(&frame->renderer, &frame->glyphs, windowX(area, x), windowY(area, y), frame->layout.scale, text,
                   std::strlen(text), color);
}

void band(void* drawing, float bottom, float alpha) {
    ShaderFrame* frame = shaderOf(drawing);
    const float corners[8] = {-1.0f, 1.0f, 1.0f, 1.0f, 1.0f, bottom, -1.0f, bottom};
    const float color[4] = {0.0f, 0.0f, 0.0f, alpha};
    shaderDrawQuad(&frame->renderer, corners, nullptr, 0, color, frame->layout.area);
}

void size(const void* drawing, int* width, int* height) {
    const auto* frame = static_cast<const ShaderFrame*>(drawing);
    *width = frame->layout.width;
    *height = frame->layout.height;
}

// The frame's own framebuffer, resolved; otherwise the framebuffer bound for reading.
void readPixels(void* drawing, std::uint8_t* rgba) {
    ShaderFrame* frame = shaderOf(drawing);
    if (frame->offscreen) {
        readShaderTarget(&frame->target, rgba);
        return;
    }
    glReadPixels(0, 0, frame->layout.width, frame->layout.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

// A frame drawn at a smaller scale, stretched over the framebuffer the frame started on (the
// window's), which is left bound.
void present(void* drawing) {
    ShaderFrame* frame = shaderOf(drawing);
    if (!frame->scaling) return;
    const auto shown = static_cast<GLuint>(frame->shown);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, frame->scaled.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, shown);
    glBlitFramebuffer(0, 0, frame->scaled.width, frame->scaled.height, 0, 0, frame->shownWidth, frame->shownHeight,
                      GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, shown);
}

}  // namespace

int shaderFrameSamples(const Frame& frame) {
    if (frame.renderer == nullptr || std::strcmp(frame.renderer->name, "shader") != 0 || frame.drawing == nullptr)
        return 0;
    const auto* shader = static_cast<const ShaderFrame*>(frame.drawing);
    return shader->offscreen && shader->target.samples > 1 ? shader->target.samples : 1;
}

extern const FrameRenderer shaderFrameRenderer;
const FrameRenderer shaderFrameRenderer = {
    "shader", true,      create, destroy, useScene,    remakePictures, resize, clear,
    scenePass, pictureQuadPass, fade,   bars,    captionLine, band,           size,   readPixels, present,
};

}  // namespace vandrix
