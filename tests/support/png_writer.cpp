/*
 * Writes a frame of RGBA pixels, stored bottom row first, to an 8-bit RGB PNG whose rows run top
 * down; the alpha is dropped. testOutputPath places such files in the directory named by
 * VANDRIX_TEST_OUTPUT.
 */
#include "png_writer.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vandrix::testing {

bool writePng(const std::string& path, const std::uint8_t* rgbaBottomUp, int width, int height) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp, which frees both structures, closes
    // the file and returns false.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
    // Rows go out from the last in memory to the first, which turns the bottom-up buffer into the
    // top-down order of PNG.
    for (int y = height - 1; y >= 0; --y) {
        // size_t arithmetic keeps y·width·4 from overflowing int.
        const std::uint8_t* src = rgbaBottomUp + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            row[3 * x] = src[4 * x];
            row[3 * x + 1] = src[4 * x + 1];
            row[3 * x + 2] = src[4 * x + 2];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // A failed flush of the last bytes shows only in fclose's result.
    return std::fclose(file) == 0;
}

std::string testOutputPath(const std::string& name) {
    const char* dir = std::getenv("VANDRIX_TEST_OUTPUT");
    // An unset or empty variable leaves the name relative to the working directory.
    return dir != nullptr && *dir != '\0' ? std::string(dir) + "/" + name : name;
}

}  // namespace vandrix::testing
