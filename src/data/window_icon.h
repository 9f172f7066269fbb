// The window icon drawn at build time (tools/icon) from the robot's silhouette mask: "VXIC", the
// side in pixels (u16, little-endian), then side x side RGBA pixels, top row first. Embedded in
// the sdl build only.
#pragma once

#include <cstddef>
#include <cstring>

namespace vandrix::data {

extern const unsigned char windowIconFile[];
extern const std::size_t windowIconFileSize;

struct WindowIcon {
    const unsigned char* rgba = nullptr;  // null when the embedded file is not an icon file
    int size = 0;
};

inline WindowIcon windowIcon() {
    if (windowIconFileSize < 6 || std::memcmp(windowIconFile, "VXIC", 4) != 0) return {};
    const int size = windowIconFile[4] | windowIconFile[5] << 8;
    if (windowIconFileSize - 6 != static_cast<std::size_t>(size) * size * 4) return {};
    return {windowIconFile + 6, size};
}

}  // namespace vandrix::data
