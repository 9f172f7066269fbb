// The frame body of the demo: one function of demo time, shared by the live loop and capture.
#include "shell/frame.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/gl.h"
#include "render/render_gl.h"
#include "scene/update.h"
#include "scene/link.h"
#include "scene/loader.h"
#if VANDRIX_SHADER_RENDERER
#include "shell/frame_shader.h"
#endif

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

bool shaderRendererAvailable() { return VANDRIX_SHADER_RENDERER != 0; }

namespace {

// What the fixed renderer draws the scene with: the caption font and the picture textures.
void createFixedContent(DemoState* state) {
    state->renderer = RendererKind::fixed;
    createCaptionFont(&state->font);
    createPictureTextures(&state->pictures);
}

#if VANDRIX_SHADER_RENDERER
// The shader renderer for the state's scene and frame size into state->shader (allocated here
// when it is not yet). Where it cannot be had, the fixed renderer's content instead.
void createShaderContent(DemoState* state) {
    if (state->shader == nullptr) state->shader = new ShaderFrame();
    if (createShaderFrame(state->shader, &state->scene, frameLayout(state->frameWidth, state->frameHeight))) return;
    std::fprintf(stderr, "vandrix: the shader renderer cannot run here; drawing with the fixed one\n");
    delete state->shader;
    state->shader = nullptr;
    createFixedContent(state);
}
#endif

}  // namespace

void createDemoContent(DemoState* state) {
    state->scene = loadScene("test.dmp");
#if VANDRIX_SHADER_RENDERER
    if (state->renderer == RendererKind::shader) {
        createShaderContent(state);
        return;
    }
#endif
    createFixedContent(state);
}

void replaceDemoScene(DemoState* state, Scene scene) {
#if VANDRIX_SHADER_RENDERER
    if (state->renderer == RendererKind::shader) {
        // The scene's vertex buffer and the mesh ranges belong to the old scene.
        freeShaderFrame(state->shader);
        freeScene(&state->scene);
        state->scene = scene;
        createShaderContent(state);
        return;
    }
#endif
    freeScene(&state->scene);
    state->scene = scene;
}

void remakeDemoPictures(DemoState* state) {
#if VANDRIX_SHADER_RENDERER
    if (state->renderer == RendererKind::shader) {
        remakeShaderPictures(state->shader);
        return;
    }
#endif
    freePictureTextures(&state->pictures);
    createPictureTextures(&state->pictures);
}

void freeDemoContent(DemoState* state) {
    freeScene(&state->scene);
#if VANDRIX_SHADER_RENDERER
    if (state->renderer == RendererKind::shader) {
        freeShaderFrame(state->shader);
        delete state->shader;
        state->shader = nullptr;
        return;
    }
#endif
    freePictureTextures(&state->pictures);
    freeCaptionFont(&state->font);
}

float sceneTime(float t) { return t < sceneHoldTime ? t : sceneHoldTime; }

namespace {

// The seam between the frame and the two renderers: each operation draws one piece of the frame
// with the seam's renderer.

#if VANDRIX_FIXED_RENDERER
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

void usePictureArea() { glViewport(0, pictureAreaY, 512, pictureAreaHeight); }
#endif

#if VANDRIX_SHADER_RENDERER
// A point in normalised coordinates of the area, in window pixels: the viewport transform.
float windowX(PixelRect area, float x) {
    const float half = static_cast<float>(area.width) * 0.5f;
    return x * half + (static_cast<float>(area.x) + half);
}
float windowY(PixelRect area, float y) {
    const float half = static_cast<float>(area.height) * 0.5f;
    return y * half + (static_cast<float>(area.y) + half);
}
#endif

// Starts the frame, whose fade to black has opacity `fade` (0: none), and clears all of it,
// colour to (red, green, blue) and depth to 1.
void seamClear(const FrameSeam& seam, float red, float green, float blue, float fade) {
    switch (seam.renderer) {
        case RendererKind::fixed:
#if VANDRIX_FIXED_RENDERER
            static_cast<void>(fade);
            usePictureArea();
            clearFrame(red, green, blue);
#endif
            return;
        case RendererKind::shader:
#if VANDRIX_SHADER_RENDERER
            shaderBeginFrame(&seam.shader->renderer, seam.shader->layout.width, seam.shader->layout.height, fade);
            shaderClear(&seam.shader->renderer, red, green, blue);
#endif
            return;
    }
}

// The scene, as updateScene left it for time, into the picture area.
void seamScenePass(const FrameSeam& seam, Scene* scene, float time) {
    switch (seam.renderer) {
        case RendererKind::fixed:
#if VANDRIX_FIXED_RENDERER
            usePictureArea();
            renderScene(scene, time);
#endif
            return;
        case RendererKind::shader:
#if VANDRIX_SHADER_RENDERER
            shaderRenderScene(&seam.shader->renderer, scene, time, seam.shader->layout.area);
#endif
            return;
    }
}

// Picture 1, 2 or 3 over the picture area with opacity alpha.
void seamPictureQuad(const FrameSeam& seam, int picture, float alpha) {
    switch (seam.renderer) {
        case RendererKind::fixed:
#if VANDRIX_FIXED_RENDERER
            usePictureArea();
            drawPictureQuad(seam.pictures, picture, alpha);
#endif
            return;
        case RendererKind::shader: {
#if VANDRIX_SHADER_RENDERER
            float corners[8], texCoords[8];
            int texture = 0;
            if (!pictureQuad(picture, corners, texCoords, &texture)) return;
            const float color[4] = {1.0f, 1.0f, 1.0f, alpha};
            shaderDrawQuad(&seam.shader->renderer, corners, texCoords, seam.shader->pictures[texture], color,
                           seam.shader->layout.area, &seam.shader->pictureParts[texture]);
#endif
            return;
        }
    }
}

// The black fade quad over the picture area with opacity alpha. The shader renderer has drawn
// everything so far darkened by it already (seamClear), which spares a blended pass over the
// whole area.
void seamFade(const FrameSeam& seam, float alpha) {
    switch (seam.renderer) {
        case RendererKind::fixed:
#if VANDRIX_FIXED_RENDERER
            usePictureArea();
            drawFadeQuad(alpha);
#endif
            return;
        case RendererKind::shader:
            static_cast<void>(alpha);
            return;
    }
}

// Black over everything outside the picture area.
void seamBars(const FrameSeam& seam) {
    switch (seam.renderer) {
        case RendererKind::fixed:
#if VANDRIX_FIXED_RENDERER
            // The upper viewport reaches past the top of the frame so that its quad covers every
            // row from 341 up.
            identityModelviewAndProjection();
            glDisable(GL_LIGHTING);
            glColor3f(0.0f, 0.0f, 0.0f);
            glViewport(0, 0, 512, pictureAreaY);
            drawBlackQuad();
            glViewport(0, upperBarY, 512, 385);
            drawBlackQuad();
            glEnable(GL_LIGHTING);
#endif
            return;
        case RendererKind::shader:
#if VANDRIX_SHADER_RENDERER
            shaderClearOutside(&seam.shader->renderer, seam.shader->layout.area);
#endif
            return;
    }
}

// One caption line from the raster position (x, y), in normalised coordinates of the picture
// area, with opacity alpha.
void seamCaptionLine(const FrameSeam& seam, float x, float y, float alpha, const char* text) {
    switch (seam.renderer) {
        case RendererKind::fixed:
#if VANDRIX_FIXED_RENDERER
            identityModelviewAndProjection();
            glEnable(GL_BLEND);
            glDisable(GL_LIGHTING);
            usePictureArea();
            drawCaptionLine(seam.font, x, y, alpha, text);
            glDisable(GL_BLEND);
            glEnable(GL_LIGHTING);
#endif
            return;
        case RendererKind::shader: {
#if VANDRIX_SHADER_RENDERER
            ShaderFrame* f = seam.shader;
            const PixelRect area = f->layout.area;
            const float color[4] = {1.0f, 1.0f, 1.0f, alpha};
            shaderDrawText(&f->renderer, &f->glyphs, windowX(area, x), windowY(area, y), f->layout.scale, text,
                           std::strlen(text), color);
#endif
            return;
        }
    }
}

// A black band of opacity alpha over the top of the picture area, down to `bottom` (normalised
// coordinates of the area).
void seamBand(const FrameSeam& seam, float bottom, float alpha) {
    switch (seam.renderer) {
        case RendererKind::fixed:
#if VANDRIX_FIXED_RENDERER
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
#endif
            return;
        case RendererKind::shader: {
#if VANDRIX_SHADER_RENDERER
            const float corners[8] = {-1.0f, 1.0f, 1.0f, 1.0f, 1.0f, bottom, -1.0f, bottom};
            const float color[4] = {0.0f, 0.0f, 0.0f, alpha};
            shaderDrawQuad(&seam.shader->renderer, corners, nullptr, 0, color, seam.shader->layout.area);
#endif
            return;
        }
    }
}

FrameSeam seamOf(DemoState* state) {
    FrameSeam seam;
    seam.renderer = state->renderer;
    seam.font = &state->font;
    seam.pictures = &state->pictures;
    seam.shader = state->shader;
    return seam;
}

}  // namespace

void drawFrameWith(const FrameSeam& seam, Scene* scene, float t) {
    // The fade has closed: the frame drawn at the end (the one left on screen while the demo
    // shuts down) stays black instead of showing the scene again at full brightness.
    if (t >= demoEndTime) {
        seamClear(seam, 0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    const bool fading = t >= fadeStart && t < fadeEnd;
    const float fade = fading ? fadeAlpha(t, fadeStart, fadeEnd) : 0.0f;
    seamClear(seam, scene->background[0], scene->background[1], scene->background[2], fade);

    const float held = sceneTime(t);
    updateScene(scene, held);
    seamScenePass(seam, scene, held);

    for (const PictureWindow& w : pictureWindows) {
        if (t >= w.start && t < w.end) seamPictureQuad(seam, w.picture, pictureAlpha(t, w.start, w.end));
    }
    if (fading) seamFade(seam, fade);

    seamBars(seam);

    const Caption* table = captionTable();
    for (int i = 0; i < captionCount; ++i) {
        const Caption& c = table[i];
        if (t < c.start || t >= c.end) continue;
        float x = 0.0f, y = 0.0f;
        captionPosition(c, &x, &y);
        seamCaptionLine(seam, x, y, captionAlpha(t, c.start, c.end), c.text);
    }
}

void drawFrame(DemoState* state, float t) {
    state->pictures.time = t;
    state->font.time = t;
#if VANDRIX_SHADER_RENDERER
    if (state->renderer == RendererKind::shader) {
        resizeShaderFrame(state->shader, frameLayout(state->frameWidth, state->frameHeight));
    }
#endif
    drawFrameWith(seamOf(state), &state->scene, t);
}

void drawFrameNote(DemoState* state, const char* text) {
    if (text == nullptr || *text == '\0') return;
    std::string lines[noteLineLimit];
    int count = 0;
    for (const char* p = text; *p != '\0' && count < noteLineLimit; ++count) {
        const char* end = std::strchr(p, '\n');
        if (end == nullptr) end = p + std::strlen(p);
        lines[count].assign(p, end);
        p = *end == '\n' ? end + 1 : end;
    }
    // Lines 17 pixels apart from the area's top edge, 4 pixels in from its left edge, in
    // normalised coordinates of the 512x299 area.
    constexpr double lineStep = 34.0 / pictureAreaHeight;
    constexpr double ascent = 26.0 / pictureAreaHeight;
    constexpr double margin = 8.0 / 512.0;
    const FrameSeam seam = seamOf(state);
    // The glyphs are depth-tested: the scene's depths would hide them where it comes near.
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    seamBand(seam, static_cast<float>(1.0 - count * lineStep - margin), 0.8f);
    for (int i = 0; i < count; ++i) {
        const auto y = static_cast<float>(1.0 - i * lineStep - ascent);
        seamCaptionLine(seam, static_cast<float>(margin - 1.0), y, 1.0f, lines[i].c_str());
    }
}

}  // namespace vandrix
