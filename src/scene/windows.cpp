/*
 * Turns the windows file into the scene's window array and back, and answers whether an object is
 * drawn at a frame. Values are split and assembled byte by byte, lowest first, and doubles move as
 * raw 64-bit patterns through memcpy, so the host's byte order does not matter.
 */
#include "scene/windows.h"

#include <cstring>

namespace vandrix {
namespace {

// A window takes 20 bytes, so three windows make a 64-byte file.
constexpr std::size_t windowBytes = 4 + 8 + 8;

std::uint32_t readU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t readU64(const std::uint8_t* p) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

double readF64(const std::uint8_t* p) {
    const std::uint64_t bits = readU64(p);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void appendBytes(std::vector<std::uint8_t>& out, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

// Only this object's windows count: with [0, 100) and [200, inf), frame 150 gives false and 250
// gives true; an object with none is drawn at every frame.
bool objectVisibleAtFrame(const Scene& scene, int index, double frame) {
    bool windowed = false;
    for (std::int32_t i = 0; i < scene.windowCount; ++i) {
        const ObjectWindow& w = scene.windows[i];
        if (w.object != index) continue;
        if (frame >= w.from && frame < w.until) return true;
        windowed = true;
    }
    return !windowed;
}

std::vector<std::uint8_t> writeObjectWindows(const Scene& scene) {
    std::vector<std::uint8_t> out;
    appendBytes(out, static_cast<std::uint32_t>(scene.windowCount), 4);
    for (std::int32_t i = 0; i < scene.windowCount; ++i) {
        const ObjectWindow& w = scene.windows[i];
        std::uint64_t from, until;
        std::memcpy(&from, &w.from, sizeof from);
        std::memcpy(&until, &w.until, sizeof until);
        appendBytes(out, static_cast<std::uint32_t>(w.object), 4);
        appendBytes(out, from, 8);
        appendBytes(out, until, 8);
    }
    return out;
}

bool readObjectWindows(const std::uint8_t* data, std::size_t size, Scene* scene) {
    if (data == nullptr || size < 4) return false;
    const std::uint32_t count = readU32(data);
    // The division test comes first so count * windowBytes cannot wrap; the exact size then
    // refuses trailing bytes.
    if (count > (size - 4) / windowBytes || size != 4 + count * windowBytes) return false;
    std::vector<ObjectWindow> windows(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* p = data + 4 + i * windowBytes;
        ObjectWindow& w = windows[i];
        w.object = static_cast<std::int32_t>(readU32(p));
        w.from = readF64(p + 4);
        w.until = readF64(p + 12);
        // Written as !(from < until) so a NaN frame is refused as well.
        if (w.object < 0 || !(w.from < w.until)) return false;
    }
    // The old array is released only once the whole file has passed, which leaves the scene as it
    // was on any refusal.
    deleteRecords(scene->windows);
    scene->windowCount = static_cast<std::int32_t>(count);
    scene->windows = newRecords<ObjectWindow>(scene->windowCount);
    for (std::uint32_t i = 0; i < count; ++i) scene->windows[i] = windows[i];
    return true;
}

}  // namespace vandrix
