// What the win32 display shares with the rest of the win32 backend.
#pragma once

#include "platform/gl.h"

namespace vandrix {

// The demo window's procedure: Escape and the window's destruction post the quit message; no
// key-down message reaches DefWindowProcA.
LRESULT CALLBACK demoWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The window's device context (the class keeps one per window); null while no window is open.
HDC win32DeviceContext();

// True when the screen took the demo's own mode, false when the window covers the desktop and
// each frame is scaled up to it.
bool win32ExactMode();

}  // namespace vandrix
