// The frame drawn by the shader renderer (frame_shader.cpp), at any size: the picture area keeps
// its 512x299 shape, scaled to fit the frame, and black bars fill the rest.
#pragma once

#include "render/render_shader.h"
#include "shell/frame_renderer.h"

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

// The samples per pixel the shader renderer draws `frame` with: what the driver gave for its own
// framebuffer (which may differ from the count asked for), 1 when it is not multisampled, 0 when
// another renderer draws the frame.
int shaderFrameSamples(const Frame& frame);

}  // namespace vandrix
