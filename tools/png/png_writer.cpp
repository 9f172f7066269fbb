/*
 * Encodes 8-bit RGB pictures as PNG in memory, in two ways. encodePngRgb gives the rows to libpng,
 * whose write and error callbacks use a PngSink: pngWrite appends to the caller's vector, and
 * pngError keeps the message and longjmps back into encodeRows. encodePngFrame builds the file
 * itself. It up-filters the rows into the encoder's buffer, deflates them with a zlib stream kept
 * in the encoder between calls, and writes IHDR, one IDAT and IEND, with closeChunk adding each
 * chunk's length and CRC. freePngFrameEncoder releases that stream. The testing helpers write
 * encodePngRgb's result to files.
 */
#include "png_writer.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vandrix {

namespace {

struct PngSink {
    std::vector<std::uint8_t>* out;
    // snprintf in pngError cuts longer messages to 159 characters.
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
    // libpng's error handler must not return; this jump lands at the setjmp in encodeRows.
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
    // Every libpng failure after this point comes back here, where both structures are freed.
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
    // A guess of half the raw size; for example 640x480 reserves 460800 bytes. The vector still
    // grows past it.
    png->reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3 / 2);
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        // png_set_rows takes non-const row pointers, hence the cast.
        rows[static_cast<std::size_t>(y)] =
            const_cast<png_bytep>(rgb + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3);
    }
    // "out of memory" remains the message when png_create_write_struct or png_create_info_struct
    // fails without calling pngError.
    PngSink sink{png, "out of memory"};
    if (!encodeRows(rows.data(), width, height, level, &sink)) {
        *error = std::string("PNG encoding failed: ") + sink.message;
        return false;
    }
    return true;
}

namespace {

void putBigEndian(std::vector<std::uint8_t>* out, std::uint32_t value) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                   static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    out->insert(out->end(), bytes, bytes + 4);
}

// Ends the chunk that starts at `chunkAt` with eight bytes kept for its length and type, its data
// running to the end of `out`: fills those in and appends the CRC.
void closeChunk(std::vector<std::uint8_t>* out, std::size_t chunkAt, const char* type) {
    // The 8 excludes the length and type fields themselves.
    const std::size_t length = out->size() - chunkAt - 8;
    std::uint8_t* head = out->data() + chunkAt;
    // Big-endian; for example IHDR's 13 data bytes give 00 00 00 0D.
    for (int i = 0; i < 4; ++i) head[i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    std::memcpy(head + 4, type, 4);
    // The CRC covers the type and the data but not the length.
    const auto crc = crc32_z(0, head + 4, length + 4);
    putBigEndian(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

bool encodePngFrame(PngFrameEncoder* encoder, const std::uint8_t* rgb, int width, int height, int level,
                    std::vector<std::uint8_t>* png, std::string* error) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    const std::size_t rows = static_cast<std::size_t>(height);
    // The up filter: each byte less the one above it; the first row has zeros above it.
    encoder->filtered.resize(rows * (rowBytes + 1));
    for (std::size_t y = 0; y < rows; ++y) {
        std::uint8_t* out = encoder->filtered.data() + y * (rowBytes + 1);
        const std::uint8_t* row = rgb + y * rowBytes;
        // Filter type 2 is up. The first row's bytes stay unchanged, because the row above it
        // counts as zeros.
        out[0] = 2;
        if (y == 0) {
            std::memcpy(out + 1, row, rowBytes);
            continue;
        }
        const std::uint8_t* above = row - rowBytes;
        // Wraps modulo 256; for example 10 less 250 gives 16.
        for (std::size_t i = 0; i < rowBytes; ++i) out[i + 1] = static_cast<std::uint8_t>(row[i] - above[i]);
    }

    auto* stream = static_cast<z_stream*>(encoder->stream);
    // The level is fixed when a zlib stream is made, so a new level needs a new stream.
    if (stream != nullptr && encoder->level != level) {
        deflateEnd(stream);
        delete stream;
        stream = nullptr;
        encoder->stream = nullptr;
    }
    if (stream == nullptr) {
        stream = new z_stream{};
        // Window bits 15 give the zlib-wrapped stream that PNG's IDAT data requires.
        if (deflateInit2(stream, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            delete stream;
            *error = "PNG encoding failed: zlib cannot start";
            return false;
        }
        encoder->stream = stream;
        encoder->level = level;
    } else if (deflateReset(stream) != Z_OK) {
        *error = "PNG encoding failed: zlib cannot start again";
        return false;
    }

    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    png->assign(signature, signature + 8);
    std::size_t chunkAt = png->size();
    // Room for the length and type, which closeChunk fills in.
    png->resize(chunkAt + 8);
    putBigEndian(png, static_cast<std::uint32_t>(width));
    putBigEndian(png, static_cast<std::uint32_t>(height));
    const std::uint8_t header[5] = {8, 2, 0, 0, 0};  // 8-bit RGB, deflate, adaptive filters, not interlaced
    png->insert(png->end(), header, header + 5);
    closeChunk(png, chunkAt, "IHDR");

    chunkAt = png->size();
    // deflateBound is the largest possible output for this input, so a single Z_FINISH call must
    // end the stream; any other result is treated as failure.
    const uLong bound = deflateBound(stream, static_cast<uLong>(encoder->filtered.size()));
    png->resize(chunkAt + 8 + bound);
    stream->next_in = encoder->filtered.data();
    stream->avail_in = static_cast<uInt>(encoder->filtered.size());
    stream->next_out = png->data() + chunkAt + 8;
    stream->avail_out = static_cast<uInt>(bound);
    if (deflate(stream, Z_FINISH) != Z_STREAM_END) {
        *error = "PNG encoding failed: zlib did not finish";
        return false;
    }
    // Shrinks the chunk to the compressed size; total_out starts again at zero after the init or
    // reset.
    png->resize(chunkAt + 8 + stream->total_out);
    closeChunk(png, chunkAt, "IDAT");

    chunkAt = png->size();
    png->resize(chunkAt + 8);
    // IEND has no data, so its length is 0 and its CRC covers only the type.
    closeChunk(png, chunkAt, "IEND");
    return true;
}

void freePngFrameEncoder(PngFrameEncoder* encoder) {
    if (auto* stream = static_cast<z_stream*>(encoder->stream)) {
        deflateEnd(stream);
        delete stream;
    }
    encoder->stream = nullptr;
    // With no stream, the next encodePngFrame makes a fresh one.
    encoder->level = -1;
    encoder->filtered.clear();
}

namespace testing {

bool writePngRgb(const std::string& path, const std::uint8_t* rgb, int width, int height) {
    std::vector<std::uint8_t> png;
    std::string error;
    // Test files use zlib level 6.
    if (!encodePngRgb(rgb, width, height, 6, &png, &error)) return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    return std::fclose(file) == 0 && written;
}

bool writePng(const std::string& path, const std::uint8_t* rgbaBottomUp, int width, int height) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y) {
        // Image row y comes from source row height-1-y, so with height 4 row 0 reads row 3; each
        // pixel's alpha byte is dropped.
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
    // An empty variable counts as unset.
    return dir != nullptr && *dir != '\0' ? std::string(dir) + "/" + name : name;
}

}  // namespace testing
}  // namespace vandrix
