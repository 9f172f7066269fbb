// The picture file: where and when the three pictures near the end are laid over the scene, and
// the window of the fade to black, as vandrix-pictures makes it from src/data/pictures/pictures.txt.
// Little-endian: for pictures 1, 2 and 3 in turn the mask shown (a 32-bit integer, 1 to 3), the
// window's start and end in seconds, the quad's first translation (x, y), its second (x, y) and
// its half width, 32-bit floats; then the fade's start and end.
#pragma once

#include <cstddef>
#include <string>

namespace vandrix {

inline constexpr int pictureCount = 3;
inline constexpr std::size_t pictureFileSize = pictureCount * 32 + 8;

// How a picture is shown: while start <= t < end, the 0-based texture of its mask on a quad
// spanning y -0.75 to 0.75 and x -halfWidth to halfWidth, moved by the first translation and then
// the second (zero where it has none), in normalised coordinates of the picture area.
struct PictureRow {
    int texture;
    float start;
    float end;
    float first[3];
    float second[3];
    float halfWidth;
};

struct PictureTable {
    PictureRow rows[pictureCount];  // picture 1 first, in drawing order
    float fadeStart;
    float fadeEnd;
};

// Reads a picture file. False, with `table` untouched, when the bytes are not one (the wrong size,
// or a mask outside 1 to 3).
bool readPictureFile(const unsigned char* bytes, std::size_t size, PictureTable* table);

// The picture file of a table, as readPictureFile reads it back.
std::string writePictureFile(const PictureTable& table);

}  // namespace vandrix
