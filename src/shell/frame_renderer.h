// The renderers a frame is drawn with. Each is one table of operations: its lifecycle, the seven
// pieces of the frame that drawFrameWith orders, and the finished frame's size and pixels. The
// build compiles the renderers its GL library can run: the fixed-function one (frame_fixed.cpp)
// wherever there are fixed-function calls (not on the web), the shader one (frame_shader.cpp)
// wherever the GL library exports OpenGL 3.3 or OpenGL ES 3.0 (not on Windows). Which one draws is
// decided once, when the frame is opened (openFrame); from then on every piece of every frame goes
// through the table it holds.
#pragma once

#include <cstdint>
#include <string>

#include "scene/scene.h"

namespace vandrix {

// What a frame is asked to be: its size in pixels, and whether it is drawn into a framebuffer of
// its own (multisampled when samples > 1) instead of the one bound when each frame starts. A
// scale below 1 (the live demo's adaptive resolution; never offscreen) has a renderer that draws
// at any size draw the frame at that fraction of the size into a framebuffer of its own, which
// present then shows scaled up over the whole size.
struct FrameRequest {
    int width = 512;
    int height = 384;
    bool offscreen = false;
    int samples = 0;
    float scale = 1.0f;
};

struct FrameRenderer {
    const char* name;     // as --renderer takes it: "fixed" or "shader"
    bool drawsAtAnySize;  // false: always 512x384, which the display or the capture scales

    // Lifecycle, with the context current. create returns what the renderer draws `scene` with,
    // or null, with the reason in `why`, when it cannot run on this context; the fixed renderer
    // also sets the context's initial state. useScene makes it draw another scene (the one it drew
    // is still allocated); false, with the reason, leaves it destroyed. remakePictures takes the
    // picture masks pictureMaskFile gives now; resize lays the frames out for a new size or scale.
    void* (*create)(const Scene* scene, const FrameRequest& request, std::string* why);
    void (*destroy)(void* drawing);
    bool (*useScene)(void* drawing, const Scene* scene, std::string* why);
    void (*remakePictures)(void* drawing);
    void (*resize)(void* drawing, const FrameRequest& request);

    // The pieces of the frame, in normalised coordinates of the picture area where they have any.
    // clear starts the frame, whose fade to black has opacity `fade` (0: none), and clears all of
    // it; scenePass draws the scene as updateScene left it for `time`; pictureQuad picture 1, 2 or
    // 3 with opacity alpha; fade the black fade quad (a renderer that darkened the frame at clear
    // draws nothing); bars black outside the picture area; captionLine one line of Windows-1250
    // text from the raster position (x, y); band a black band of opacity alpha over the top of the
    // area down to `bottom`.
    void (*clear)(void* drawing, float red, float green, float blue, float fade);
    void (*scenePass)(void* drawing, Scene* scene, float time);
    void (*pictureQuad)(void* drawing, int picture, float alpha);
    void (*fade)(void* drawing, float alpha);
    void (*bars)(void* drawing);
    void (*captionLine)(void* drawing, float x, float y, float alpha, const char* text);
    void (*band)(void* drawing, float bottom, float alpha);

    // The finished frame: its size in pixels, and its pixels as RGBA rows bottom-up
    // (width * height * 4 bytes).
    void (*size)(const void* drawing, int* width, int* height);
    void (*readPixels)(void* drawing, std::uint8_t* rgba);

    // After the frame: a frame drawn at a scale below 1 is shown over the whole of the
    // framebuffer bound when the frame started, scaled up (bilinear); nothing otherwise.
    void (*present)(void* drawing);
};

// The renderer of that name, or null when this build has none of that name.
const FrameRenderer* findFrameRenderer(const char* name);

// The build's default renderer: the fixed one where the build has it, otherwise the shader one.
const FrameRenderer* defaultFrameRenderer();

// A renderer and what it draws with, while the frame is open.
struct Frame {
    const FrameRenderer* renderer = nullptr;
    void* drawing = nullptr;
};

// Opens the frame for `scene` (which must stay while the frame is open) with `wanted` (null: the
// default). When that renderer cannot run on this context and `fallBack` is set, one line on
// standard error says so and the fixed renderer draws instead, where the build has it. False,
// with the reason on standard error, when no renderer could be opened.
bool openFrame(Frame* frame, const FrameRenderer* wanted, const Scene* scene, const FrameRequest& request,
               bool fallBack = true);

// Releases what the renderer draws with; the context must still be current. Safe on a closed frame.
void closeFrame(Frame* frame);

// The frame draws `scene` from now on (the scene it drew is still allocated). A renderer that
// cannot draw it gives way to the fixed one as openFrame does; false when none is left.
bool frameUseScene(Frame* frame, const Scene* scene, const FrameRequest& request);

}  // namespace vandrix
