#include "png_writer.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vandrix {

namespace {

struct PngSink {
    std::vector<std::uint8_t>* out;
    char message[160];
};

void pngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    sink->out->insert(sink->out->end(), data, data + length);
}

void pngFlush(png_structp) {}

[[noreturn]] void pngError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s", message);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// Kept free of objects with destructors: libpng leaves it by longjmp on an error.
bool encodeRows(png_bytepp rows, int width, int height, int level, PngSink* sink) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, pngError, pngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, sink, pngWrite, pngFlush);
    png_set_compression_level(png, level);
    // The up filter alone: nearly as small as the adaptive choice on rendered frames, and much
    // faster to pick.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool encodePngRgb(const std::uint8_t* rgb, int width, int height, int level, std::vector<std::uint8_t>* png,
                  std::string* error) {
    png->clear();
    png->reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3 / 2);
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        rows[static_cast<std::size_t>(y)] =
            const_cast<png_bytep>(rgb + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3);
    }
    PngSink sink{png, "out of memory"};
    if (!encodeRows(rows.data(), width, height, level, &sink)) {
        *error = std::string("PNG encoding failed: ") + sink.message;
        return false;
    }
    return true;
}

namespace testing {

bool writePngRgb(const std::string& path, const std::uint8_t* rgb, int width, int height) {
    std::vector<std::uint8_t> png;
    std::string error;
    if (!encodePngRgb(rgb, width, height, 6, &png, &error)) return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    return std::fclose(file) == 0 && written;
}

bool writePng(const std::string& path, const std::uint8_t* rgbaBottomUp, int width, int height) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = rgbaBottomUp + static_cast<std::size_t>(height - 1 - y) * width * 4;
        std::uint8_t* dst = rgb.data() + static_cast<std::size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            dst[3 * x] = src[4 * x];
            dst[3 * x + 1] = src[4 * x + 1];
            dst[3 * x + 2] = src[4 * x + 2];
        }
    }
    return writePngRgb(path, rgb.data(), width, height);
}

std::string testOutputPath(const std::string& name) {
    const char* dir = std::getenv("VANDRIX_TEST_OUTPUT");
    return dir != nullptr && *dir != '\0' ? std::string(dir) + "/" + name : name;
}

}  // namespace testing
}  // namespace vandrix
