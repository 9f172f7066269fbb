#include "platform/common/frame_scaler.h"

#if VANDRIX_SCALER_FRAMEBUFFER
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#endif

#include <cstdlib>
#include <cstring>

#include "platform/display.h"
#include "platform/gl.h"

#if VANDRIX_SCALER_FRAMEBUFFER
#include <GL/glext.h>
#endif

namespace vandrix {
namespace {

constexpr int textureSide = 512;  // power of two holding the 512x384 frame

// Where the frame goes in a buffer of w x h pixels.
struct Placement {
    int x = 0, y = 0, width = displayWidth, height = displayHeight;
};

Placement placeFrame(int w, int h) {
    Placement p;
    p.height = h;
    p.width = h * displayWidth / displayHeight;
    if (p.width > w) {
        p.width = w;
        p.height = w * displayHeight / displayWidth;
    }
    p.x = (w - p.width) / 2;
    p.y = (h - p.height) / 2;
    return p;
}

// Clears to black what the frame leaves of the buffer (scissored: the frame's own pixels are not
// touched). The caller has saved the scissor and colour-buffer state.
void clearBars(int w, int h, const Placement& p) {
    const int right = p.x + p.width;
    const int top = p.y + p.height;
    const int boxes[4][4] = {
        {0, 0, p.x, h},                   // left
        {right, 0, w - right, h},         // right
        {p.x, 0, p.width, p.y},           // below
        {p.x, top, p.width, h - top},     // above
    };
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_SCISSOR_TEST);
    for (const auto& b : boxes) {
        if (b[2] <= 0 || b[3] <= 0) continue;
        glScissor(b[0], b[1], b[2], b[3]);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
}

// The texture the frame is drawn from: textureSide square, nearest-neighbour, of the internal
// format given.
GLuint makeTexture(GLint format) {
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexImage2D(GL_TEXTURE_2D, 0, format, textureSide, textureSide, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    return texture;
}

// Draws the frame from the bottom 512x384 texels of `texture` as one quad at its place in the
// window's framebuffer, nearest-neighbour, the bars cleared around it. With `copy`, the frame is
// first copied into the texture from the framebuffer's bottom-left corner.
void drawFrameQuad(GLuint texture, bool copy, int w, int h) {
    const Placement p = placeFrame(w, h);

    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    glBindTexture(GL_TEXTURE_2D, texture);
    if (copy) glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, displayWidth, displayHeight);

    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DITHER);
    clearBars(w, h, p);
    glViewport(p.x, p.y, p.width, p.height);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    const float s = static_cast<float>(displayWidth) / textureSide;
    const float t = static_cast<float>(displayHeight) / textureSide;
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(-1.0f, -1.0f);
    glTexCoord2f(s, 0.0f);
    glVertex2f(1.0f, -1.0f);
    glTexCoord2f(s, t);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(0.0f, t);
    glVertex2f(-1.0f, 1.0f);
    glEnd();

    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glPopAttrib();
}

#if VANDRIX_SCALER_FRAMEBUFFER

// Whether the context has framebuffer objects with blits: OpenGL 3.0, or the extension.
bool contextHasFramebuffers() {
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (version != nullptr && std::atoi(version) >= 3) return true;
    const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return extensions != nullptr && std::strstr(extensions, "GL_ARB_framebuffer_object") != nullptr;
}

void deleteFramebuffer(FrameScaler* scaler) {
    if (scaler->framebuffer != 0) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &scaler->framebuffer);
    }
    if (scaler->colour != 0) glDeleteTextures(1, &scaler->colour);
    if (scaler->depth != 0) glDeleteRenderbuffers(1, &scaler->depth);
    scaler->framebuffer = scaler->colour = scaler->depth = 0;
}

// The frame's own framebuffer: a textureSide-square colour texture in the format of the window's
// (so that the frame is rounded as it would be there) and 24-bit depth; the frame is drawn in its
// bottom 512x384 pixels. Left bound; false, with nothing made and the window's framebuffer
// bound, where it cannot be had.
bool makeFramebuffer(FrameScaler* scaler) {
    if (!contextHasFramebuffers()) return false;
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint red = 0, green = 0, blue = 0;
    glGetIntegerv(GL_RED_BITS, &red);
    glGetIntegerv(GL_GREEN_BITS, &green);
    glGetIntegerv(GL_BLUE_BITS, &blue);
    scaler->colour = makeTexture(red == 5 && green == 6 && blue == 5 ? GL_RGB565 : GL_RGBA8);
    glGenRenderbuffers(1, &scaler->depth);
    glBindRenderbuffer(GL_RENDERBUFFER, scaler->depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, textureSide, textureSide);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glGenFramebuffers(1, &scaler->framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, scaler->framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, scaler->colour, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, scaler->depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE || glGetError() != GL_NO_ERROR) {
        deleteFramebuffer(scaler);
        return false;
    }
    return true;
}

// The frame in the scaler's framebuffer drawn to its place in the window's; the scaler's
// framebuffer is bound again for the next frame.
void presentFromFramebuffer(FrameScaler* scaler, int w, int h) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    drawFrameQuad(scaler->colour, false, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, scaler->framebuffer);
}

// Makes the framebuffer and moves the frame just drawn in the back buffer's corner into it. False
// where the context has none.
bool startFramebuffer(FrameScaler* scaler) {
    if (!makeFramebuffer(scaler)) return false;
    glPushAttrib(GL_SCISSOR_BIT);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, displayWidth, displayHeight, 0, 0, displayWidth, displayHeight, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, scaler->framebuffer);
    glPopAttrib();
    return true;
}

#endif

}  // namespace

void frameScalerPresent(FrameScaler* scaler, int w, int h) {
#if VANDRIX_SCALER_FRAMEBUFFER
    if (scaler->framebuffer != 0) {
        presentFromFramebuffer(scaler, w, h);
        return;
    }
#endif
    // Until then a buffer of exactly the frame's size needs nothing. One smaller than the frame
    // cannot hold it: the frame just drawn there is cut, so the framebuffer is made empty and the
    // frames from the next on are drawn whole into it and scaled down.
    const bool larger = w >= displayWidth && h >= displayHeight;
    const bool other = w != displayWidth || h != displayHeight;
    if (!other) return;
#if VANDRIX_SCALER_FRAMEBUFFER
    if (!scaler->triedFramebuffer && !scaler->copyOnly) {
        scaler->triedFramebuffer = true;
        if (larger ? startFramebuffer(scaler) : makeFramebuffer(scaler)) {
            if (!larger) {
                glPushAttrib(GL_COLOR_BUFFER_BIT | GL_SCISSOR_BIT);
                glDisable(GL_SCISSOR_TEST);
                glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
                glPopAttrib();
            }
            presentFromFramebuffer(scaler, w, h);
            return;
        }
    }
#endif
    // Without framebuffers a smaller buffer shows the frame's bottom-left corner as drawn.
    if (!larger) return;
    if (scaler->texture == 0) scaler->texture = makeTexture(GL_RGB);
    drawFrameQuad(scaler->texture, true, w, h);
}

void frameScalerRelease(FrameScaler* scaler) {
#if VANDRIX_SCALER_FRAMEBUFFER
    deleteFramebuffer(scaler);
#endif
    scaler->triedFramebuffer = false;
    if (scaler->texture == 0) return;
    GLuint texture = scaler->texture;
    glDeleteTextures(1, &texture);
    scaler->texture = 0;
}

}  // namespace vandrix
