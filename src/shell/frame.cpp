// The frame body of the demo: one function of demo time, shared by the live loop and capture.
#include "shell/frame.h"

#include <cstring>
#include <string>

#include "platform/gl.h"
#include "scene/link.h"
#include "scene/loader.h"
#include "scene/update.h"

namespace vandrix {

bool createDemoContent(DemoState* state) {
    state->scene = loadScene("test.dmp");
    if (openFrame(&state->frame, state->renderer, &state->scene, state->request, state->fallBack)) return true;
    freeScene(&state->scene);
    return false;
}

void replaceDemoScene(DemoState* state, Scene scene) {
    frameUseScene(&state->frame, &scene, state->request);
    freeScene(&state->scene);
    state->scene = scene;
}

void remakeDemoPictures(DemoState* state) {
    if (state->frame.renderer != nullptr) state->frame.renderer->remakePictures(state->frame.drawing);
}

void freeDemoContent(DemoState* state) {
    closeFrame(&state->frame);
    freeScene(&state->scene);
}

float sceneTime(float t) { return t < sceneHoldTime ? t : sceneHoldTime; }

void drawFrameWith(const Frame& frame, Scene* scene, float t) {
    const FrameRenderer* r = frame.renderer;
    void* d = frame.drawing;
    if (r == nullptr) return;
    // The fade has closed: the frame drawn at the end (the one left on screen while the demo
    // shuts down) stays black instead of showing the scene again at full brightness.
    if (t >= demoEndTime) {
        r->clear(d, 0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    const PictureTable& pictures = pictureTable();
    const bool fading = t >= pictures.fadeStart && t < pictures.fadeEnd;
    const float fade = fading ? fadeAlpha(t, pictures.fadeStart, pictures.fadeEnd) : 0.0f;
    r->clear(d, scene->background[0], scene->background[1], scene->background[2], fade);

    const float held = sceneTime(t);
    updateScene(scene, held);
    r->scenePass(d, scene, held);

    for (int picture = 1; picture <= pictureCount; ++picture) {
        const PictureRow& w = pictures.rows[picture - 1];
        if (t >= w.start && t < w.end) r->pictureQuad(d, picture, pictureAlpha(t, w.start, w.end));
    }
    if (fading) r->fade(d, fade);

    r->bars(d);

    const Caption* table = captionTable();
    for (int i = 0; i < captionCount; ++i) {
        const Caption& c = table[i];
        if (t < c.start || t >= c.end) continue;
        float x = 0.0f, y = 0.0f;
        captionPosition(c, &x, &y);
        r->captionLine(d, x, y, captionAlpha(t, c.start, c.end), c.text);
    }
}

void drawFrame(DemoState* state, float t) {
    const Frame& frame = state->frame;
    if (frame.renderer == nullptr) return;
    frame.renderer->resize(frame.drawing, state->request);
    drawFrameWith(frame, &state->scene, t);
}

void drawFrameNote(DemoState* state, const char* text) {
    if (text == nullptr || *text == '\0' || state->frame.renderer == nullptr) return;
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
    const FrameRenderer* r = state->frame.renderer;
    void* d = state->frame.drawing;
    // The glyphs are depth-tested: the scene's depths would hide them where it comes near.
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    r->band(d, static_cast<float>(1.0 - count * lineStep - margin), 0.8f);
    for (int i = 0; i < count; ++i) {
        const auto y = static_cast<float>(1.0 - i * lineStep - ascent);
        r->captionLine(d, static_cast<float>(margin - 1.0), y, 1.0f, lines[i].c_str());
    }
}

}  // namespace vandrix
