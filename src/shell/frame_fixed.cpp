// The fixed-function renderer of the frame: OpenGL 1.1 at 512x384. The caption glyphs are display
// lists called from a raster position, the pictures textured quads, the fade and the bars flat
// quads.
#include "shell/frame_fixed.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "data/masks.h"
#include "platform/gl.h"
#include "platform/glyphs.h"
#include "render/render_gl.h"
#include "shell/frame.h"

namespace vandrix {

void setInitialGlState() {
    glViewport(0, 0, 512, 384);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glCullFace(GL_FRONT);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_DITHER);
    glEnable(GL_NORMALIZE);
    glEnable(GL_LIGHTING);
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
}

void clearFrame(float red, float green, float blue) {
    glClearColor(red, green, blue, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

namespace {

constexpr int frameWidth = 512;
constexpr int frameHeight = 384;
// The caption font: 256 reserved display-list names of which the first 224 hold the glyphs of
// codes 32 .. 255.
constexpr GLsizei reservedLists = 256;
constexpr GLsizei glyphLists = 224;

// What the fixed renderer draws with: the caption glyph lists and the three picture textures.
struct FixedDrawing {
    GLuint listBase = 0;
    GLuint pictures[3] = {0, 0, 0};
};

FixedDrawing* fixedOf(void* drawing) { return static_cast<FixedDrawing*>(drawing); }

void makePictures(FixedDrawing* d) {
    std::vector<std::uint8_t> texels(pictureTexelBytes);
    for (int m = 0; m < 3; ++m) {
        const unsigned char* file = pictureMaskFile(m + 1);
        const std::uint8_t* pixels = maskPixels(file, file != nullptr ? pictureMaskFileSize : 0);
        // A mask that is not a 256x256 8-bit BMP leaves its texels zero: an invisible picture.
        std::fill(texels.begin(), texels.end(), 0);
        if (pixels != nullptr) maskToTexels(pixels, texels.data());
        glGenTextures(1, &d->pictures[m]);
        glBindTexture(GL_TEXTURE_2D, d->pictures[m]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, 4, pictureSize, pictureSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    }
}

void freePictures(FixedDrawing* d) {
    for (GLuint& name : d->pictures) {
        if (name != 0) glDeleteTextures(1, &name);
        name = 0;
    }
}

void* create(const Scene*, const FrameRequest&, std::string*) {
    auto* d = new (std::nothrow) FixedDrawing();
    if (d == nullptr) return nullptr;
    setInitialGlState();
    d->listBase = glGenLists(reservedLists);
    if (d->listBase != 0) buildCaptionGlyphs(d->listBase);
    makePictures(d);
    return d;
}

void destroy(void* drawing) {
    FixedDrawing* d = fixedOf(drawing);
    if (d == nullptr) return;
    freePictures(d);
    if (d->listBase != 0) glDeleteLists(d->listBase, glyphLists);
    delete d;
}

// The scene is drawn straight from its records: nothing to make for another one.
bool useScene(void*, const Scene*, std::string*) { return true; }

void remakePictures(void* drawing) {
    freePictures(fixedOf(drawing));
    makePictures(fixedOf(drawing));
}

void resize(void*, const FrameRequest&) {}

// One quad in the current colour over the current viewport from its top down to `bottom`
// (normalised), wound clockwise on screen so that the front-face culling lets it through.
void drawBlackQuad(float bottom = -1.0f) {
    glBegin(GL_QUADS);
    glVertex2f(-1.0f, 1.0f);
    glVertex2f(1.0f, 1.0f);
    glVertex2f(1.0f, bottom);
    glVertex2f(-1.0f, bottom);
    glEnd();
}

// Identity modelview and projection matrices, the projection left current.
void identityModelviewAndProjection() {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
}

// Identity projection, texture and modelview matrices, the modelview left current.
void loadIdentityMatrices() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void usePictureArea() { glViewport(0, pictureAreaY, frameWidth, pictureAreaHeight); }

void clear(void*, float red, float green, float blue, float) {
    usePictureArea();
    clearFrame(red, green, blue);
}

void scenePass(void*, Scene* scene, float time) {
    usePictureArea();
    renderScene(scene, time);
}

// Picture 1, 2 or 3 as its row says: translated by the row's first offset, the texture bound,
// then by the second where it has one.
void pictureQuadPass(void* drawing, int picture, float alpha) {
    const PictureRow* row = pictureRow(picture);
    if (row == nullptr) return;
    usePictureArea();
    glColor4f(1.0f, 1.0f, 1.0f, alpha);
    loadIdentityMatrices();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glTranslatef(row->first[0], row->first[1], row->first[2]);
    glBindTexture(GL_TEXTURE_2D, fixedOf(drawing)->pictures[row->texture]);
    if (row->second[0] != 0.0f || row->second[1] != 0.0f || row->second[2] != 0.0f)
        glTranslatef(row->second[0], row->second[1], row->second[2]);
    const float w = row->halfWidth;
    glBegin(GL_QUADS);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(-w, 0.75f);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(w, 0.75f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(w, -0.75f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(-w, -0.75f);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glDisable(GL_BLEND);
}

void fade(void*, float alpha) {
    usePictureArea();
    glColor4f(0.0f, 0.0f, 0.0f, alpha);
    loadIdentityMatrices();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    drawBlackQuad();
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glDisable(GL_BLEND);
}

void bars(void*) {
    // The upper viewport reaches past the top of the frame so that its quad covers every row
    // from 341 up.
    identityModelviewAndProjection();
    glDisable(GL_LIGHTING);
    glColor3f(0.0f, 0.0f, 0.0f);
    glViewport(0, 0, frameWidth, pictureAreaY);
    drawBlackQuad();
    glViewport(0, upperBarY, frameWidth, frameHeight + 1);
    drawBlackQuad();
    glEnable(GL_LIGHTING);
}

void captionLine(void* drawing, float x, float y, float alpha, const char* text) {
    identityModelviewAndProjection();
    glEnable(GL_BLEND);
    glDisable(GL_LIGHTING);
    usePictureArea();
    glColor4f(1.0f, 1.0f, 1.0f, alpha);
    glRasterPos2f(x, y);
    glPushAttrib(GL_LIST_BIT);
    glListBase(fixedOf(drawing)->listBase - 32);
    glCallLists(static_cast<GLsizei>(std::strlen(text)), GL_UNSIGNED_BYTE, text);
    glPopAttrib();
    glDisable(GL_BLEND);
    glEnable(GL_LIGHTING);
}

void band(void*, float bottom, float alpha) {
    usePictureArea();
    identityModelviewAndProjection();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glColor4f(0.0f, 0.0f, 0.0f, alpha);
    drawBlackQuad(bottom);
    glDisable(GL_BLEND);
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
}

void size(const void*, int* width, int* height) {
    *width = frameWidth;
    *height = frameHeight;
}

void readPixels(void*, std::uint8_t* rgba) {
    glReadPixels(0, 0, frameWidth, frameHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

// The frame is always 512x384; the display scales it.
void present(void*) {}

}  // namespace

extern const FrameRenderer fixedFrameRenderer;
const FrameRenderer fixedFrameRenderer = {
    "fixed",  false,     create, destroy, useScene,    remakePictures, resize, clear,
    scenePass, pictureQuadPass, fade,   bars,    captionLine, band,           size,   readPixels, present,
};

}  // namespace vandrix
