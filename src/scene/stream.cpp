/*
 * Keeps one read cursor and the first refusal reason in a SceneStream that every entry reader
 * shares. Reads copy bytes only while the position is short of the size, and a refusal moves the
 * position to the end, so later reads copy nothing. Counts are measured against the bytes left
 * before any array is sized.
 */
#include "scene/stream.h"

#include <utility>

namespace vandrix {

void streamRead(void* destination, std::int32_t n, SceneStream& stream) {
    auto* out = static_cast<std::uint8_t*>(destination);
    for (std::int32_t i = 0; stream.position < stream.size && i < n; ++i) {
        out[i] = stream.data[stream.position];
        ++stream.position;
    }
}

void streamRefuse(SceneStream& stream, const std::string& reason) {
    if (stream.refusal.empty()) stream.refusal = reason.empty() ? "the image is damaged" : reason;
    stream.position = stream.size;
}

std::int32_t streamCount(SceneStream& stream, std::int32_t count, std::int32_t entryBytes, const char* what) {
    if (count <= 0 || !stream.refusal.empty()) return 0;
    const std::int64_t left = stream.position < stream.size ? std::int64_t(stream.size) - stream.position : 0;
    // Widened to 64 bits so a huge count cannot wrap; 300 surfaces of 56 bytes need 16800 bytes,
    // so with 1000 left the image is refused.
    const std::int64_t needed = std::int64_t(count) * entryBytes;
    if (needed > left) {
        std::string reason = std::to_string(count);
        reason.append(" ").append(what).append(" need at least ").append(std::to_string(needed));
        reason.append(" bytes, but ").append(std::to_string(left)).append(" are left");
        streamRefuse(stream, reason);
        return 0;
    }
    return count;
}

void streamPlaceRefusal(SceneStream& stream, const char* kind, std::int32_t number) {
    std::string where = kind;
    where.append(" ").append(std::to_string(number)).append(": ").append(stream.refusal);
    stream.refusal = std::move(where);
}

}  // namespace vandrix
