// The object windows of a scene (ObjectWindow in scene/scene.h): when the opaque pass draws an
// object, and the small file that carries them beside the scene image.
//
// The windows file, little-endian: the number of windows (32-bit), then per window the object
// index (32-bit) and the frames from and until (64-bit floats, infinities for open ends).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scene/scene.h"

namespace vandrix {

// Whether the opaque pass draws object `index` (0-based) at frame number `frame`.
bool objectVisibleAtFrame(const Scene& scene, int index, double frame);

// The windows file of the scene's windows.
std::vector<std::uint8_t> writeObjectWindows(const Scene& scene);

// Gives the scene the windows of a windows file, in place of those it had. False, with the scene
// as it was, when the bytes are not a windows file (a window whose until is not after its from).
bool readObjectWindows(const std::uint8_t* data, std::size_t size, Scene* scene);

}  // namespace vandrix
