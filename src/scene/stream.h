// A read cursor over a scene image.
#pragma once

#include <cstdint>

namespace vandrix {

struct SceneStream {
    std::int32_t position = 0;           // index of the next byte to read
    std::int32_t size = 0;               // length of the image in bytes
    const std::uint8_t* data = nullptr;  // first byte of the image
};

// Copies up to n bytes from the stream into destination and advances the position by the number
// copied. A read that meets the end of the image leaves the rest of the destination unchanged.
void streamRead(void* destination, std::int32_t n, SceneStream& stream);

}  // namespace vandrix
