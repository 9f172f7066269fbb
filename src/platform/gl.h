// The one way the demo includes OpenGL. Windows needs its own header first so that the
// calling convention and the exported names of opengl32 are declared before GL/gl.h.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <GL/gl.h>
