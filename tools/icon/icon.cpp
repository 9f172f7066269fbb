// Draws the program's icon from a picture mask's shape description (the robot's silhouette):
// the silhouette, dark, over the warm sky of the demo's evening, cropped to a square around it.
//   vandrix-icon MASK.txt SIZE OUTPUT.png      the icon as a PNG file, SIZE x SIZE pixels
//   vandrix-icon --rgba MASK.txt SIZE OUTPUT   the same pixels for a window icon: "VXIC", u16 size
//                                              (little-endian), then size x size RGBA pixels, top row
//                                              first
// The shapes are drawn as vectors, four by four samples a pixel, so every size is sharp.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command_line.h"
#include "mask_shapes.h"
#include "png_writer.h"

namespace {

using namespace vandrix;

constexpr const char* kProgram = "vandrix-icon";
constexpr int kMinSize = 16;
constexpr int kMaxSize = 1024;
constexpr int kSamples = 4;  // per pixel and direction

// The last shape covering a picture-area point decides: silhouette ("draw") or not ("erase").
bool silhouetteAt(const std::vector<MaskShape>& shapes, double x, double y) {
    bool inside = false;
    for (const MaskShape& shape : shapes) {
        if (shapeContains(shape, x, y) || (shape.mirrored && shapeContains(shape, 2 * shape.mirrorX - x, y))) {
            inside = !shape.erase;
        }
    }
    return inside;
}

struct Box {
    double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
};

// The silhouette's extent above the picture quad's bottom edge (y 224), where the dune it stands
// on is cut flat, found on a one-pixel grid of the picture area.
Box silhouetteBox(const std::vector<MaskShape>& shapes) {
    Box box;
    for (int y = 0; y < 224; ++y) {
        for (int x = 0; x < 512; ++x) {
            if (!silhouetteAt(shapes, x + 0.5, y + 0.5)) continue;
            box.left = std::min(box.left, x + 0.0);
            box.right = std::max(box.right, x + 1.0);
            box.top = std::min(box.top, y + 0.0);
            box.bottom = std::max(box.bottom, y + 1.0);
        }
    }
    return box;
}

// The icon's RGBA pixels, top row first: a square around the figure standing on the cut edge.
std::vector<std::uint8_t> drawIcon(const std::vector<MaskShape>& shapes, const Box& figure, int size) {
    // The figure takes the square's height less a margin at the top; the ground line is the
    // square's bottom edge, where the demo's picture ends too.
    const double side = (figure.bottom - figure.top) * 1.12;
    const double left = (figure.left + figure.right) / 2 - side / 2;
    const double top = figure.bottom - side;
    const double step = side / size;
    const double sky[2][3] = {{226, 172, 98}, {184, 106, 52}};  // top and bottom of the sky
    const double dark[3] = {42, 28, 18};
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            int covered = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double x = left + (column + (sx + 0.5) / kSamples) * step;
                    const double y = top + (row + (sy + 0.5) / kSamples) * step;
                    covered += y < figure.bottom && silhouetteAt(shapes, x, y);
                }
            }
            const double share = covered / static_cast<double>(kSamples * kSamples);
            const double height = (row + 0.5) / size;
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(row) * size + column) * 4];
            for (int c = 0; c < 3; ++c) {
                const double background = sky[0][c] + (sky[1][c] - sky[0][c]) * height;
                p[c] = static_cast<std::uint8_t>(std::lround(background + (dark[c] - background) * share));
            }
            p[3] = 255;
        }
    }
    return rgba;
}

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const std::string tmp = path + ".tmp";
    std::FILE* out = std::fopen(tmp.c_str(), "wb");
    if (out == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    ok = (std::fclose(out) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool raw = argc > 1 && std::string(argv[1]) == "--rgba";
    const int first = raw ? 2 : 1;
    if (argc - first != 3) return usageError(kProgram, "give MASK.txt SIZE OUTPUT, with --rgba first for raw pixels");
    const std::string source = argv[first];
    const std::string output = argv[first + 2];
    std::uint64_t size = 0;
    if (!parsePlainCount(argv[first + 1], kMaxSize, &size) || size < kMinSize) {
        return usageError(kProgram, "SIZE is a whole number of pixels from " + std::to_string(kMinSize) + " to " +
                                        std::to_string(kMaxSize) + ", not '" + argv[first + 1] + "'");
    }
    if (!checkFiles(kProgram, {source}, output)) return 1;
    std::ifstream in(source, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<MaskShape> shapes;
    std::vector<std::string> errors;
    if (!parseMaskShapes(text, source, shapes, errors)) {
        for (const std::string& error : errors) std::fprintf(stderr, "%s\n", error.c_str());
        std::fprintf(stderr, "%s: nothing written\n", kProgram);
        return 1;
    }
    const Box figure = silhouetteBox(shapes);
    if (figure.right <= figure.left) {
        std::fprintf(stderr, "%s: %s: draws no silhouette in the picture\n", kProgram, source.c_str());
        return 1;
    }
    const int side = static_cast<int>(size);
    const std::vector<std::uint8_t> rgba = drawIcon(shapes, figure, side);
    std::vector<std::uint8_t> bytes;
    if (raw) {
        bytes.resize(6 + rgba.size());
        const std::uint8_t header[6] = {'V', 'X', 'I', 'C', static_cast<std::uint8_t>(side & 0xff),
                                        static_cast<std::uint8_t>(side >> 8)};
        std::copy(header, header + 6, bytes.begin());
        std::copy(rgba.begin(), rgba.end(), bytes.begin() + 6);
    } else {
        std::vector<std::uint8_t> rgb;
        rgb.reserve(rgba.size() / 4 * 3);
        for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
        std::string error;
        if (!encodePngRgb(rgb.data(), side, side, 9, &bytes, &error)) {
            std::fprintf(stderr, "%s: %s: %s\n", kProgram, output.c_str(), error.c_str());
            return 1;
        }
    }
    if (!writeFile(output, bytes)) {
        std::fprintf(stderr, "%s: cannot write %s\n", kProgram, output.c_str());
        return 1;
    }
    return 0;
}
