// The frame body of the demo: one function of demo time, shared by the live loop and capture.
#include "shell/frame.h"

#include <cstdio>

#include "platform/gl.h"
#include "render/render_gl.h"
#include "render/update.h"
#include "scene/link.h"
#include "scene/loader.h"
#if VANDRIX_SHADER_RENDERER
#include "shell/frame_shader.h"
#endif

namespace vandrix {

namespace {

// One black quad over the whole of the current viewport, wound clockwise on screen so that the
// front-face culling lets it through.
void drawBlackQuad() {
    glBegin(GL_QUADS);
    glVertex2f(-1.0f, 1.0f);
    glVertex2f(1.0f, 1.0f);
    glVertex2f(1.0f, -1.0f);
    glVertex2f(-1.0f, -1.0f);
    glEnd();
}

}  // namespace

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

void createDemoContent(DemoState* state) {
#if VANDRIX_SHADER_RENDERER
    if (state->renderer == RendererKind::shader) {
        state->scene = loadScene("test.dmp");
        state->shader = new ShaderFrame();
        if (createShaderFrame(state->shader, &state->scene, frameLayout(state->frameWidth, state->frameHeight))) return;
        std::fprintf(stderr, "vandrix: the shader renderer cannot run here; drawing with the fixed one\n");
        delete state->shader;
        state->shader = nullptr;
        freeScene(&state->scene);
    }
#endif
    state->renderer = RendererKind::fixed;
    createCaptionFont(&state->font);
    createPictureTextures(&state->pictures);
    state->scene = loadScene("test.dmp");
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

void drawFrame(DemoState* state, float t) {
#if VANDRIX_SHADER_RENDERER
    if (state->renderer == RendererKind::shader) {
        resizeShaderFrame(state->shader, frameLayout(state->frameWidth, state->frameHeight));
        drawShaderFrame(state->shader, &state->scene, t);
        return;
    }
#endif
    // The fade has closed: the frame drawn at the end (the one left on screen while the demo
    // shuts down) stays black instead of showing the scene again at full brightness.
    if (t >= demoEndTime) {
        glViewport(0, 0, 512, 384);
        clearFrame(0.0f, 0.0f, 0.0f);
        return;
    }
    glViewport(0, pictureAreaY, 512, pictureAreaHeight);
    clearFrame(state->scene.background[0], state->scene.background[1], state->scene.background[2]);

    const float held = sceneTime(t);
    updateScene(&state->scene, held);
    renderScene(&state->scene, held);

    state->pictures.time = t;
    for (const PictureWindow& w : pictureWindows) drawPicture(&state->pictures, w.picture, w.start, w.end);
    drawFadeToBlack(&state->pictures, fadeStart, fadeEnd);

    // Letterbox bars. The upper viewport reaches past the top of the frame so that its quad
    // covers every row from 341 up.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glColor3f(0.0f, 0.0f, 0.0f);
    glViewport(0, 0, 512, pictureAreaY);
    drawBlackQuad();
    glViewport(0, upperBarY, 512, 385);
    drawBlackQuad();
    glEnable(GL_LIGHTING);

    state->font.time = t;
    glEnable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glViewport(0, pictureAreaY, 512, pictureAreaHeight);
    drawCaptions(&state->font);
    glDisable(GL_BLEND);
    glEnable(GL_LIGHTING);
}

}  // namespace vandrix
