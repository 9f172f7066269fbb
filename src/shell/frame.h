// The demo's frame: the screen layout, the state the frame body reads and writes, the frame body
// itself (one function of demo time, shared by the live driver, capture, tests and benchmarks), and
// opening and closing the demo around it.
#pragma once

#include <cstdint>

#include "scene/scene.h"
#include "shell/captions.h"
#include "shell/pictures.h"

namespace vandrix {

// Screen layout, in window pixels counted upward from the bottom edge.
inline constexpr int pictureAreaY = 42;
inline constexpr int pictureAreaHeight = 299;
inline constexpr int upperBarY = 341;

// Timeline edges in seconds of demo time.
inline constexpr float sceneHoldTime = 210.0f;
inline constexpr float demoEndTime = 224.0f;

struct ShaderFrame;

// What draws the frames, chosen at start-up: the fixed-function renderer at 512x384 (the
// default), or the shader renderer at the frame's own size (where the build has it).
enum class RendererKind { fixed, shader };

// Whether this build has the shader renderer.
bool shaderRendererAvailable();

// Everything the frame body reads and writes.
struct DemoState {
    Scene scene{};
    CaptionFont font;
    PictureOverlay pictures;
    float start = 0.0f;  // seconds: the music clock when the loop began
    RendererKind renderer = RendererKind::fixed;
    int frameWidth = 512;  // the frame the shader renderer draws, in pixels
    int frameHeight = 384;
    ShaderFrame* shader = nullptr;  // what the shader renderer draws with, while it is in use
    const char* note = nullptr;     // lines drawn over the top of the live demo's frames (drawFrameNote)
};

// Start-up up to the first frame: the display mode, the window and its context, the initial OpenGL
// state and the content for the state's renderer (caption font, picture textures, scene; or the
// shader renderer for the state's frame size, which a frame size of 0 takes from the window). False
// when no window with an OpenGL context could be had; nothing is then left open.
bool openDemo(DemoState* state);

// Shutdown, the reverse of openDemo: the content, the context, the window, the display mode.
void closeDemo(DemoState* state);

// The global OpenGL state set once after the context is made.
void setInitialGlState();

// glClearColor (red, green, blue, 1), depth 1, and clears colour and depth of the whole buffer.
void clearFrame(float red, float green, float blue);

// With the context current: the scene, and what the chosen renderer draws it with (the caption
// font and the picture textures, or the shader renderer for the state's frame size). When the
// shader renderer cannot be had, the state falls back to the fixed one, with a message.
void createDemoContent(DemoState* state);

// Releases the scene, the pictures and the font; the context must still be current.
void freeDemoContent(DemoState* state);

// Content changed while the demo plays, with the context current. The state takes `scene` in
// place of its own (which is freed) and the renderer what it draws it with; the shader renderer
// is made again for it, and a renderer that cannot be had then falls back to the fixed one.
void replaceDemoScene(DemoState* state, Scene scene);
// The picture textures made again from the masks pictureMaskFile gives now.
void remakeDemoPictures(DemoState* state);

// The scene time for demo time t: t, held at 210 seconds from then on.
float sceneTime(float t);

// What a frame is drawn with: the renderer, and what it draws from (the caption font and the
// picture textures for the fixed renderer, the shader frame for the shader renderer).
struct FrameSeam {
    RendererKind renderer = RendererKind::fixed;
    const CaptionFont* font = nullptr;
    const PictureOverlay* pictures = nullptr;
    ShaderFrame* shader = nullptr;
};

// Draws the whole frame for demo time t into the current context (no buffer swap): the scene
// at the held time, the pictures and the fade, the letterbox bars and the captions, each with
// its opacity at t; from the end of the timeline on, a black frame. The frame's order and what
// shows when are decided here once; each piece goes to the seam's renderer.
void drawFrameWith(const FrameSeam& seam, Scene* scene, float t);

// drawFrameWith for the state's renderer, with the current times stored in the font and the
// pictures. The fixed renderer draws 512x384; the shader renderer draws frameWidth x frameHeight.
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
