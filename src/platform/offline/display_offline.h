// What the offline display offers beyond the display seam: the frame it renders into.
#pragma once

#include <cstdint>

namespace vandrix {

// The 512x384 RGBA frame of the offline context: rows bottom-up, 4 bytes per pixel. Holds the
// last frame drawn; null before displayOpen and after displayClose.
const std::uint8_t* offlineFramePixels();

// Number of displaySwapBuffers calls since displayOpen.
long offlineFrameCount();

// Makes the next displayPoll report DisplayPoll::quit, as closing a window would.
void offlineRequestQuit();

}  // namespace vandrix
