#include "scene/stream.h"

namespace vandrix {

void streamRead(void* destination, std::int32_t n, SceneStream& stream) {
    auto* out = static_cast<std::uint8_t*>(destination);
    for (std::int32_t i = 0; stream.position < stream.size && i < n; ++i) {
        out[i] = stream.data[stream.position];
        ++stream.position;
    }
}

}  // namespace vandrix
