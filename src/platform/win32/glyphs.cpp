// Caption glyphs from the system font: "IMPACT" in the Eastern European character set, turned
// into one bitmap display list per code 32..255 by WGL.
//
// Some WGL implementations (wine's on Mesa among them) build the space as an empty glyph that
// does not move the raster position, which runs every caption's words together. After the lists are
// built, the space list is run once and its advance read back; where it does not move, the list
// is rebuilt as an empty bitmap that advances by the font's width of a space.
#include "platform/glyphs.h"
#include "platform/win32/display_win32.h"

namespace vandrix {

namespace {

// How far the glyph list `list` moves the raster position to the right, in pixels.
float listAdvance(GLuint list) {
    GLint matrixMode = GL_MODELVIEW;
    glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
    glPushAttrib(GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthMask(GL_FALSE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    glRasterPos2f(0.0f, 0.0f);
    GLfloat before[4] = {};
    glGetFloatv(GL_CURRENT_RASTER_POSITION, before);
    glCallList(list);
    GLfloat after[4] = {};
    glGetFloatv(GL_CURRENT_RASTER_POSITION, after);

    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
    glMatrixMode(static_cast<GLenum>(matrixMode));
    return after[0] - before[0];
}

// The width of a space in the font selected into dc, in pixels; 0 when the font tells nothing.
int spaceWidth(HDC dc) {
    SIZE size{};
    if (GetTextExtentPoint32A(dc, " ", 1, &size) && size.cx > 0) return size.cx;
    TEXTMETRICA metrics{};
    if (GetTextMetricsA(dc, &metrics) && metrics.tmAveCharWidth > 0) return (metrics.tmAveCharWidth + 1) / 2;
    return 0;
}

}  // namespace

void buildCaptionGlyphs(std::uint32_t listBase) {
    HDC dc = win32DeviceContext();
    if (dc == nullptr || listBase == 0) return;
    HFONT font = CreateFontA(-16, -16, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, EASTEUROPE_CHARSET, OUT_TT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, "IMPACT");
    // The font stays selected into the window's device context for the rest of the run.
    SelectObject(dc, font);
    if (!wglUseFontBitmapsA(dc, 32, 224, listBase)) return;

    const GLuint spaceList = listBase;  // code 32
    if (listAdvance(spaceList) < 1.0f) {
        const int width = spaceWidth(dc);
        if (width > 0) {
            // Wine's GL on Mesa records nothing in a list for a bitmap given no data, even an
            // empty one (and raises GL_OUT_OF_MEMORY): hand it a byte it will not read.
            static const GLubyte noBits = 0;
            glNewList(spaceList, GL_COMPILE);
            glBitmap(0, 0, 0.0f, 0.0f, static_cast<GLfloat>(width), 0.0f, &noBits);
            glEndList();
        }
    }
}

}  // namespace vandrix
