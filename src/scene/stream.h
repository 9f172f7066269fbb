// A read cursor over a scene image.
#pragma once

#include <cstdint>
#include <string>

namespace vandrix {

struct SceneStream {
    std::int32_t position = 0;           // index of the next byte to read
    std::int32_t size = 0;               // length of the image in bytes
    const std::uint8_t* data = nullptr;  // first byte of the image
    std::string refusal;                 // why the image was refused; empty while it reads well
};

// Copies up to n bytes from the stream into destination and advances the position by the number
// copied. A read that meets the end of the image leaves the rest of the destination unchanged.
void streamRead(void* destination, std::int32_t n, SceneStream& stream);

// Refuses the image: keeps the first reason given and moves the position to the end, so every
// later read copies nothing.
void streamRefuse(SceneStream& stream, const std::string& reason);

// A count read from the image, made safe to allocate: a negative count becomes 0, and so does
// any count once the image is refused. A count of entries that take at least entryBytes bytes
// each, more than the bytes left can hold, refuses the image (the reason names the count and
// `what` it counts) and gives 0.
std::int32_t streamCount(SceneStream& stream, std::int32_t count, std::int32_t entryBytes, const char* what);

// Puts where the refusal happened in front of its reason: "object 7: ...".
void streamPlaceRefusal(SceneStream& stream, const char* kind, std::int32_t number);

}  // namespace vandrix
