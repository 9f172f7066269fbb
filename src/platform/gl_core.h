// OpenGL for the shader renderer: the functions common to OpenGL 3.3 core and OpenGL ES 3.0,
// called directly (the libraries this renderer is linked with export them: OSMesa, libGL,
// libOpenGL, libGLESv2 and WebGL 2 under emscripten).
#pragma once

#if defined(__EMSCRIPTEN__) || defined(VANDRIX_GLES)
#include <GLES3/gl3.h>
#else
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>
#endif
