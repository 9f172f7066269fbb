// The scene image, built at build time by vandrix-scenegen (tools/scene) from the scene script
// src/data/scene/outpost.scene and embedded into vandrix_data.
#pragma once

#include <cstddef>

namespace vandrix::data {

extern const unsigned char sceneImage[];
extern const std::size_t sceneImageSize;

}  // namespace vandrix::data
