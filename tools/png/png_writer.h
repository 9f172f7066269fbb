// The one PNG writer: RGB pictures (rows top first) encoded to memory, for the capture's frames and
// contact sheets; and PNG files for people to look at, written by tests and the scene preview.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vandrix {

// Encodes a width x height RGB picture, top row first, at zlib level 0 to 9 with the up filter into
// png (replacing its contents). False, with the reason in error, when libpng fails.
bool encodePngRgb(const std::uint8_t* rgb, int width, int height, int level, std::vector<std::uint8_t>* png,
                  std::string* error);

// A PNG encoder kept from one picture to the next, for a stream of frames: its zlib stream and
// its buffer of filtered rows are made once and reset for every picture, where encodePngRgb sets
// libpng and zlib up anew each time. The PNG is 8-bit RGB with the up filter in one IDAT chunk;
// the same picture at the same level always gives the same bytes.
struct PngFrameEncoder {
    void* stream = nullptr;  // the zlib stream, made at the first picture
    int level = -1;
    std::vector<std::uint8_t> filtered;  // the rows, each after its filter byte
};

bool encodePngFrame(PngFrameEncoder* encoder, const std::uint8_t* rgb, int width, int height, int level,
                    std::vector<std::uint8_t>* png, std::string* error);
void freePngFrameEncoder(PngFrameEncoder* encoder);

namespace testing {

// Writes a width x height RGB image, top row first, as a PNG. Returns false when the file cannot be
// written.
bool writePngRgb(const std::string& path, const std::uint8_t* rgb, int width, int height);

// Writes a width x height RGBA image whose rows run bottom-up (as OpenGL reads them) as an RGB
// PNG, top row first. Returns false when the file cannot be written.
bool writePng(const std::string& path, const std::uint8_t* rgbaBottomUp, int width, int height);

// $VANDRIX_TEST_OUTPUT/<name>, or <name> in the working directory when the variable is unset.
std::string testOutputPath(const std::string& name);

}  // namespace testing
}  // namespace vandrix
