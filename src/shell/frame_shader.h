// The frame drawn by the shader renderer (frame_shader.cpp), at any size: the picture area keeps
// its 512x299 shape, scaled to fit the frame, and black bars fill the rest.
#pragma once

#include "render/render_shader.h"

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

}  // namespace vandrix
