// The demo driver: start-up, the timeline loop and shutdown, and the frame body shared with
// offline capture.
#pragma once

#include <cstdint>

#include "scene/scene.h"
#include "shell/captions.h"
#include "shell/pictures.h"
#if VANDRIX_SHADER_RENDERER
#include "shell/frame_shader.h"
#endif

namespace vandrix {

// Screen layout, in window pixels counted upward from the bottom edge.
inline constexpr int pictureAreaY = 42;
inline constexpr int pictureAreaHeight = 299;
inline constexpr int upperBarY = 341;

// Timeline edges in seconds of demo time.
inline constexpr float sceneHoldTime = 210.0f;
inline constexpr float demoEndTime = 224.0f;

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
#if VANDRIX_SHADER_RENDERER
    ShaderFrame shader;
#endif
};

// How the live demo runs: full screen or in a resizable window, and with which renderer.
struct DemoOptions {
    bool windowed = false;
    RendererKind renderer = RendererKind::fixed;
};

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

// Reads the music clock as the origin of demo time.
void startDemoClock(DemoState* state);

// Seconds of demo time now: the music clock (milliseconds, unsigned) times 0.001 minus start.
float demoTime(const DemoState* state);

// The scene time for demo time t: t, held at 210 seconds from then on.
float sceneTime(float t);

// Draws the whole frame for demo time t into the current context (no buffer swap): the scene
// at the held time, the pictures and the fade, the letterbox bars and the captions. The fixed
// renderer draws 512x384; the shader renderer draws frameWidth x frameHeight.
void drawFrame(DemoState* state, float t);

// One turn of the timeline when no message waits: reads the clock, draws, swaps. Returns
// false once the frame just shown was at 224 seconds or later.
bool demoStep(DemoState* state);

// The whole demo: start-up, the message-first loop, shutdown. False when no window with an
// OpenGL context could be had, in which case nothing was shown.
bool runDemo();

// The same, with the number of sample frames by which the virtual wave device (the offline
// build's) moves on before each frame; runDemo uses a sixtieth of a second, 735 frames.
bool runDemo(std::uint32_t virtualFramesPerFrame);

// The demo as the options ask, and the same with the virtual device's frames per video frame.
bool runDemo(const DemoOptions& options);
bool runDemo(const DemoOptions& options, std::uint32_t virtualFramesPerFrame);

}  // namespace vandrix
