// The demo's frame: the screen layout, the state the frame body reads and writes, the frame body
// itself (one function of demo time, shared by the live driver, capture, tests and benchmarks), and
// opening and closing the demo around it.
#pragma once

#include <cstdint>

#include "scene/scene.h"
#include "shell/captions.h"
#include "shell/frame_renderer.h"
#include "shell/pictures.h"

namespace vandrix {

// Screen layout, in window pixels counted upward from the bottom edge.
inline constexpr int pictureAreaY = 42;
inline constexpr int pictureAreaHeight = 299;
inline constexpr int upperBarY = 341;

// Timeline edges in seconds of demo time.
inline constexpr float sceneHoldTime = 210.0f;
inline constexpr float demoEndTime = 224.0f;

// Everything the frame body reads and writes.
struct DemoState {
    Scene scene{};
    float start = 0.0f;  // seconds: the music clock when the loop began
    // The renderer asked for (null: the build's default), whether one that cannot run here gives
    // way to the fixed one, and the frame it is asked for; a size of 0 is taken from the window
    // when the demo opens. The fixed renderer draws 512x384 whatever the size asked.
    const FrameRenderer* renderer = nullptr;
    bool fallBack = true;
    FrameRequest request;
    Frame frame;                // the renderer that draws and what it draws with, while open
    const char* note = nullptr;  // lines drawn over the top of the live demo's frames (drawFrameNote)
};

// Start-up up to the first frame: the display mode, the window and its context, and the content
// (createDemoContent). False when no window with an OpenGL context could be had or no renderer
// can draw on it; nothing is then left open.
bool openDemo(DemoState* state);

// Shutdown, the reverse of openDemo: the content, the context, the window, the display mode.
void closeDemo(DemoState* state);

// With the context current: the scene, and the frame that draws it (openFrame with the state's
// renderer and request). False, with nothing left made, when no renderer can draw here.
bool createDemoContent(DemoState* state);

// Releases the scene and the frame; the context must still be current.
void freeDemoContent(DemoState* state);

// Content changed while the demo plays, with the context current. The state takes `scene` in
// place of its own (which is freed) and the frame draws it; a renderer that cannot draw it gives
// way to the fixed one.
void replaceDemoScene(DemoState* state, Scene scene);
// The picture textures made again from the masks pictureMaskFile gives now.
void remakeDemoPictures(DemoState* state);

// The scene time for demo time t: t, held at 210 seconds from then on.
float sceneTime(float t);

// Draws the whole frame for demo time t into the current context (no buffer swap): the scene
// at the held time, the pictures and the fade, the letterbox bars and the captions, each with
// its opacity at t; from the end of the timeline on, a black frame. The frame's order and what
// shows when are decided here once; each piece goes to the frame's renderer. A closed frame draws
// nothing.
void drawFrameWith(const Frame& frame, Scene* scene, float t);

// drawFrameWith for the state's scene and frame, laid out for the size the state asks now.
void drawFrame(DemoState* state, float t);

// Lines of Windows-1250 text (separated by '\n', at most noteLineLimit of them) in white over
// a dark band at the top of the picture area, over the frame drawn last: the live demo's notes,
// such as a content source's error. With either renderer, in the caption glyphs; lines wider
// than the picture area are cut off, so the caller wraps them (a line of the 16-pixel glyphs
// holds noteLineWidth pixels of advances).
inline constexpr int noteLineLimit = 12;
inline constexpr int noteLineWidth = 504;
void drawFrameNote(DemoState* state, const char* text);

}  // namespace vandrix
