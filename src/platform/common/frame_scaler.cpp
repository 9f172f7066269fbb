#include "platform/common/frame_scaler.h"

#include "platform/display.h"
#include "platform/gl.h"

namespace vandrix {
namespace {

constexpr int textureSide = 512;  // power of two holding the 512x384 frame

void makeTexture(FrameScaler* scaler) {
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    scaler->texture = texture;
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, textureSide, textureSide, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
}

}  // namespace

void frameScalerPresent(FrameScaler* scaler, int w, int h) {
    // A buffer of exactly the frame's size needs nothing; one smaller than the frame cannot hold
    // the frame to copy from, so it is shown unscaled.
    const bool larger = w >= displayWidth && h >= displayHeight;
    const bool other = w != displayWidth || h != displayHeight;
    if (!larger || !other) return;
    if (scaler->texture == 0) makeTexture(scaler);
    int outH = h;
    int outW = h * displayWidth / displayHeight;
    if (outW > w) {
        outW = w;
        outH = w * displayHeight / displayWidth;
    }
    const int outX = (w - outW) / 2;
    const int outY = (h - outH) / 2;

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

    glBindTexture(GL_TEXTURE_2D, scaler->texture);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, displayWidth, displayHeight);

    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DITHER);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, w, h);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glViewport(outX, outY, outW, outH);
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

void frameScalerRelease(FrameScaler* scaler) {
    if (scaler->texture == 0) return;
    GLuint texture = scaler->texture;
    glDeleteTextures(1, &texture);
    scaler->texture = 0;
}

}  // namespace vandrix
