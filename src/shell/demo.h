// The demo driver: start-up, the timeline loop on the music clock, and shutdown, around the frame
// of shell/frame.h.
#pragma once

#include <cstdint>

#include "platform/display.h"
#include "shell/frame.h"

namespace vandrix {

// How the live demo runs: full screen or in a resizable window, and with which renderer.
struct DemoOptions {
    bool windowed = false;
    const FrameRenderer* renderer = nullptr;  // null: the build's default (findFrameRenderer)
    float from = 0.0f;  // the demo time to start at (seconds); 0 starts at the beginning
    // Print the frame rate and the mean and worst frame time on standard error once a second and
    // at the end (shell/frame_stats.h).
    bool stats = false;
    // With a renderer that draws at any size: lower the drawing resolution while frames miss the
    // 60 Hz refresh, and raise it again when they come easily (shell/adaptive_resolution.h). Off
    // unless asked for: on a software rasteriser the stretch costs more than the smaller frame saves.
    bool adaptiveResolution = false;
    // Called before each frame is drawn, with the music started: a host that changes the content
    // while the demo plays (live editing) does it here. Null for the plain demo.
    void (*beforeFrame)(DemoState* state, void* user) = nullptr;
    void* user = nullptr;
};

// How far Left and Right jump, in seconds of demo time.
inline constexpr float demoJumpSeconds = 5.0f;
// The latest demo time Right jumps to: a jump that would pass the end lands in the last second of
// the fade, and the demo ends there on its own.
inline constexpr float demoLastJumpTime = demoEndTime - 1.0f;

// Reads the music clock as the origin of demo time.
void startDemoClock(DemoState* state);

// Seconds of demo time now: the music clock (milliseconds, unsigned) times 0.001 minus start.
float demoTime(const DemoState* state);

// The least music clock reading (milliseconds) at which the demo time is t or later.
std::uint32_t clockForDemoTime(const DemoState* state, float t);

// Moves the music, and with it the demo time, to the first block heard at demo time t or later
// (t of 0 or below: the start itself). The sound and the frames from there on are those of an uninterrupted
// run. A pause stays. False while no music plays.
bool seekDemo(DemoState* state, float t);

// Replaces the song with the XM module in the given bytes while the sound goes on, at the same demo
// time (musicSwapWith), and counts demo time from the new song's start. False, with the old song
// playing on, when the module does not load or no music plays.
bool swapDemoSong(DemoState* state, const std::uint8_t* module, std::int32_t size);

// The live demo's playback keys: Space pauses and resumes, Left and Right jump back and forward
// by demoJumpSeconds (Right no further than demoLastJumpTime, and never back), Home starts again
// from demo time 0.
void applyDemoKey(DemoState* state, DisplayKey key);

// One turn of the timeline when no message waits: reads the clock, draws (and the state's note
// over the frame, when it has one), presents the frame at the scale its request asked, swaps. Returns
// false once the frame just shown was at 224 seconds or later.
bool demoStep(DemoState* state);

// The whole demo as the options ask (by default full screen on the fixed renderer): start-up, the
// message-first loop, shutdown. False when no window with an OpenGL context could be had, in which
// case nothing was shown. Where the music plays on the output's manual device (the offline build),
// every frame moves it on by a sixtieth of a second.
bool runDemo(const DemoOptions& options = DemoOptions{});

}  // namespace vandrix
