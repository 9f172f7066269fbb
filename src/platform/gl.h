// The one way the demo includes OpenGL. Windows needs its own header first so that the
// calling convention and the exported names of opengl32 are declared before GL/gl.h.
#pragma once

#if defined(_WIN32)
#include "platform/win32/win32.h"
#endif

#include <GL/gl.h>
