// What the fixed-function renderer of the frame (frame_fixed.cpp) offers beyond its table, for
// programs and tests that draw with fixed-function OpenGL themselves.
#pragma once

namespace vandrix {

// The global OpenGL state set once after the context is made (the fixed renderer's create does).
void setInitialGlState();

// glClearColor (red, green, blue, 1), depth 1, and clears colour and depth of the whole buffer.
void clearFrame(float red, float green, float blue);

}  // namespace vandrix
