// What the offline display offers beyond the display seam: the frame it renders into.
#pragma once

#include <cstdint>

namespace vandrix {

// The 512x384 RGBA frame of the offline context: rows bottom-up, 4 bytes per pixel. Holds the
// last frame drawn, also after displayClose; null before the first displayOpen.
const std::uint8_t* offlineFramePixels();

// Number of displaySwapBuffers calls since displayOpen.
long offlineFrameCount();

// Makes the next displayPoll report DisplayPoll::quit, as closing a window would. May be called
// from any thread.
void offlineRequestQuit();

}  // namespace vandrix
