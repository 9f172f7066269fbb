// The scene image and its object windows, built at build time by vandrix-scenegen (tools/scene) from the scene script
// src/data/scene/outpost.scene and embedded into vandrix_data.
#pragma once

#include <cstddef>

namespace vandrix::data {

extern const unsigned char sceneImage[];
extern const std::size_t sceneImageSize;

// The windows in which the opaque pass draws some of its objects (scene/windows.h), from the
// same script.
extern const unsigned char sceneWindows[];
extern const std::size_t sceneWindowsSize;

}  // namespace vandrix::data
