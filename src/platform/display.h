// The display seam: the window, its double-buffered OpenGL context and its messages.
// Exactly one backend (sdl, offline or win32) provides these functions in a program.
//
// Start-up runs displayChangeMode, displayOpen; the main loop takes one message at a time with
// displayPoll and draws a frame only when it returns DisplayPoll::empty; shutdown runs
// displayReleaseContext, displayClose, displayRestoreMode. All calls come from the main thread.
#pragma once

namespace vandrix {

// The frame every backend gives the demo: 512x384, 16-bit colour asked for, 24-bit depth.
inline constexpr int displayWidth = 512;
inline constexpr int displayHeight = 384;
inline constexpr int displayColorBits = 16;
inline constexpr int displayDepthBits = 24;

// What one displayPoll call found.
enum class DisplayPoll {
    empty,    // no message was waiting: the caller may draw a frame
    handled,  // one message was taken and handled; ask again before drawing
    quit,     // the demo must end (Escape, or the window was closed)
};

// How the window is opened; set before displayOpen. `windowed`: a resizable window of its own
// size on the desktop, the display mode left alone. `nativeSize`: the program draws at the
// drawable's own size (displayDrawableSize), so the backend shows the back buffer as it is
// instead of scaling the 512x384 frame to fit.
struct DisplayOptions {
    bool windowed = false;
    bool nativeSize = false;
};
void displaySetOptions(DisplayOptions options);

// The size in pixels of the back buffer the program draws into now.
void displayDrawableSize(int* width, int* height);

// Switches the screen to width x height at the given colour depth where the backend can, and
// hides the cursor. A backend that cannot switch modes keeps the desktop mode.
void displayChangeMode(int width, int height, int colorBits);

// Opens the borderless window titled `title` with a double-buffered context of the demo's
// frame size, makes the context current on this thread, shows the window and gives it the
// focus. Returns false when no window or no context could be had.
bool displayOpen(const char* title);

// Why the last displayOpen failed, in one line for the user, with what to try where the backend
// knows; empty when it cannot tell.
const char* displayOpenProblem();

// Takes at most one waiting message and handles it. Escape and closing the window give
// DisplayPoll::quit; the playback keys are kept for displayTakeKey; every other key does nothing.
DisplayPoll displayPoll();

// The playback keys of the live demo.
enum class DisplayKey {
    none,
    pause,    // Space
    back,     // Left
    forward,  // Right
    restart,  // Home
};

// The playback key the last displayPoll took, handed out once; DisplayKey::none otherwise.
DisplayKey displayTakeKey();

// Shows the frame drawn since the last call.
void displaySwapBuffers();

// Makes no context current and deletes the context.
void displayReleaseContext();

// Destroys the window and gives back whatever displayOpen took.
void displayClose();

// Puts the desktop's own display mode back and shows the cursor. Safe to call more than once
// and without a mode change before it.
void displayRestoreMode();

}  // namespace vandrix
