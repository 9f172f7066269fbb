// OpenGL contexts without a display for the renderer tests: EGL on Mesa's surfaceless platform,
// a compatibility context (the fixed renderer), an OpenGL 3.3 core one and an OpenGL ES 3.0 one,
// each drawing into its own offscreen frame.
#pragma once

#include <cstdint>
#include <vector>

#include "render/render_shader.h"

namespace vandrix::testing {

enum class GlKind { compatibility, core33, es30 };

const char* glKindName(GlKind kind);

struct OffscreenGl {
    void* context = nullptr;
    ShaderTarget target;
};

// Opens a context of the kind with a width x height frame (multisampled when samples > 1) and
// makes it current with that frame bound. False when the kind cannot be had here.
bool openOffscreenGl(OffscreenGl* gl, GlKind kind, int width, int height, int samples = 0);

// Makes the context current again and binds its frame.
void useOffscreenGl(const OffscreenGl* gl);

// The frame drawn so far: RGBA, rows bottom-up.
std::vector<std::uint8_t> readOffscreenGl(const OffscreenGl* gl);

void closeOffscreenGl(OffscreenGl* gl);

}  // namespace vandrix::testing
