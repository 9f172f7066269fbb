// Writing frames as PNG files for people to look at.
#pragma once

#include <cstdint>
#include <string>

namespace vandrix::testing {

// Writes a width x height RGB image, top row first, as a PNG. Returns false when the file cannot be
// written.
bool writePngRgb(const std::string& path, const std::uint8_t* rgb, int width, int height);

// Writes a width x height RGBA image whose rows run bottom-up (as OpenGL reads them) as an RGB
// PNG, top row first. Returns false when the file cannot be written.
bool writePng(const std::string& path, const std::uint8_t* rgbaBottomUp, int width, int height);

// $VANDRIX_TEST_OUTPUT/<name>, or <name> in the working directory when the variable is unset.
std::string testOutputPath(const std::string& name);

}  // namespace vandrix::testing
