// The frame drawn by the shader renderer, at any size: the picture area keeps its 512x299 shape,
// scaled to fit the frame, and black bars fill the rest.
#pragma once

#include "render/render_shader.h"
#include "scene/scene.h"

namespace vandrix {

// Where the picture area lies in a frame of width x height pixels, and its scale against the
// 512x384 frame's 512x299. At 512x384 the area is 0, 42, 512, 299.
struct FrameLayout {
    int width = 0;
    int height = 0;
    PixelRect area;
    float scale = 1.0f;
};
FrameLayout frameLayout(int width, int height);

// What the shader renderer draws a frame with: programs and scene buffers, the glyph atlas for
// the layout's scale, and the three picture textures.
struct ShaderFrame {
    ShaderRenderer renderer;
    GlyphAtlas glyphs;
    unsigned pictures[3] = {0, 0, 0};
    TextureParts pictureParts[3];  // where each picture is not wholly transparent
    FrameLayout layout;
};

// Builds it for the scene (already loaded) and frames laid out as `layout`, in the dialect of the
// current context. False, with a reason on standard error, when it cannot be had.
bool createShaderFrame(ShaderFrame* frame, const Scene* scene, FrameLayout layout);
void freeShaderFrame(ShaderFrame* frame);

// The three picture textures made again from the masks pictureMaskFile gives now.
void remakeShaderPictures(ShaderFrame* frame);

// Lays the frames out anew (a window changed size); the glyphs are made again for a new scale.
void resizeShaderFrame(ShaderFrame* frame, FrameLayout layout);

// Draws the whole frame for demo time t into the framebuffer bound now, laid out as the frame's
// layout says: drawFrameWith on the shader renderer.
void drawShaderFrame(ShaderFrame* frame, Scene* scene, float t);

}  // namespace vandrix
