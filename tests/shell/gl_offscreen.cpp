// EGL surfaceless contexts for the renderer tests.
#include "gl_offscreen.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "platform/gl_core.h"

namespace vandrix::testing {

namespace {

// Opens and initialises Mesa's surfaceless display on the first call only; a failure is cached as
// EGL_NO_DISPLAY, so later calls return it without retrying.
EGLDisplay surfacelessDisplay() {
    static EGLDisplay display = [] {
        const auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay == nullptr) return EGL_NO_DISPLAY;
        EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) return EGL_NO_DISPLAY;
        return d;
    }();
    return display;
}

}  // namespace

const char* glKindName(GlKind kind) {
    switch (kind) {
        case GlKind::compatibility:
            return "compatibility";
        case GlKind::core33:
            return "core 3.3";
        case GlKind::es30:
            return "ES 3.0";
    }
    return "?";
}

bool openOffscreenGl(OffscreenGl* gl, GlKind kind, int width, int height, int samples) {
    *gl = OffscreenGl{};
    EGLDisplay display = surfacelessDisplay();
    if (display == EGL_NO_DISPLAY) return false;
    // The bound API decides what eglCreateContext makes, so it must be bound first: the ES API for
    // es30, desktop OpenGL for the other two kinds.
    if (!eglBindAPI(kind == GlKind::es30 ? EGL_OPENGL_ES_API : EGL_OPENGL_API)) return false;
    const EGLint compatibility[] = {EGL_NONE};
    const EGLint core[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                           EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    const EGLint es[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    // The compatibility list is empty, leaving the version to the implementation; core33 asks for
    // 3.3 core and es30 for ES 3.0.
    const EGLint* attributes = kind == GlKind::compatibility ? compatibility : kind == GlKind::core33 ? core : es;
    // EGL_NO_CONFIG_KHR gives a context with no config, which works here because it is never bound
    // to a surface.
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) return false;
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        // The context is not stored in gl yet, so it is destroyed here rather than through
        // closeOffscreenGl.
        eglDestroyContext(display, context);
        return false;
    }
    gl->context = context;
    if (!createShaderTarget(&gl->target, width, height, samples)) {
        closeOffscreenGl(gl);
        return false;
    }
    return true;
}

void useOffscreenGl(const OffscreenGl* gl) {
    eglMakeCurrent(surfacelessDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, static_cast<EGLContext>(gl->context));
    bindShaderTarget(&gl->target);
}

std::vector<std::uint8_t> readOffscreenGl(const OffscreenGl* gl) {
    // Width is widened to size_t before multiplying; 512x384 gives 786432 bytes.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(gl->target.width) * gl->target.height * 4);
    readShaderTarget(&gl->target, pixels.data());
    return pixels;
}

void closeOffscreenGl(OffscreenGl* gl) {
    if (gl->context == nullptr) return;
    // The target is freed with its own context current.
    useOffscreenGl(gl);
    freeShaderTarget(&gl->target);
    // The context is released before it is destroyed.
    eglMakeCurrent(surfacelessDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(surfacelessDisplay(), static_cast<EGLContext>(gl->context));
    gl->context = nullptr;
}

}  // namespace vandrix::testing
