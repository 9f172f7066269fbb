// scene_preview: pictures of a scene image for the person authoring it.
//   scene_preview IMAGE OUTDIR TIME...    one PNG of the whole frame per time (seconds)
//   scene_preview IMAGE OUTDIR sheet [STEP [COLUMNS]]
//                                         a contact sheet from 0 to 210 s, a frame every STEP
//                                         seconds (1), COLUMNS frames to a row (12)
//   scene_preview IMAGE OUTDIR grid TIME... the frames at full size, two to a row, in grid.png
//   scene_preview IMAGE OUTDIR measure     motion per 10-s window and each caption's contrast
// IMAGE is a scene image written by vandrix-scenegen ("-" for the embedded one).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scene/link.h"
#include "scene/loader.h"
#include "scene_frames.h"

using namespace vandrix;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: scene_preview IMAGE OUTDIR (TIME... | sheet)\n");
        return 2;
    }
    DemoState state;
    if (!openDemo(&state)) {
        std::fprintf(stderr, "scene_preview: no offline display\n");
        return 1;
    }
    if (std::string(argv[1]) != "-") {
        std::ifstream in(argv[1], std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.empty()) {
            std::fprintf(stderr, "scene_preview: cannot read %s\n", argv[1]);
            return 1;
        }
        freeScene(&state.scene);
        state.scene = loadSceneImage(bytes.data(), bytes.size());
    }
    const std::string dir = argv[2];
    if (std::string(argv[3]) == "sheet") {
        std::vector<content::Picture> frames;
        std::vector<std::string> labels;
        const int step = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;
        const int columns = argc > 5 ? std::max(1, std::atoi(argv[5])) : 12;
        for (int s = 0; s <= 210; s += step) {
            frames.push_back(content::frameAt(&state, static_cast<float>(s)));
            labels.push_back(std::to_string(s));
        }
        content::writePicture(dir + "/sheet.png", content::contactSheet(frames, labels, columns, 4));
    } else if (std::string(argv[3]) == "measure") {
        for (int from = 0; from < 210; from += 10)
            std::printf("motion %3d-%3d s: %5.2f\n", from, from + 10,
                        content::meanMotion(&state, static_cast<float>(from), static_cast<float>(from + 10)));
        for (int i = 0; i < 42; ++i) {
            float at = 0.0f;
            const double ratio = content::captionContrast(&state, i, &at);
            std::printf("caption %2d: contrast %4.2f:1 (worst at %.2f s)\n", i + 1, ratio, at);
        }
    } else if (std::string(argv[3]) == "grid") {
        std::vector<content::Picture> frames;
        std::vector<std::string> labels;
        for (int i = 4; i < argc; ++i) {
            frames.push_back(content::frameAt(&state, std::strtof(argv[i], nullptr)));
            labels.push_back(argv[i]);
        }
        content::writePicture(dir + "/grid.png", content::contactSheet(frames, labels, 2, 1));
    } else {
        for (int i = 3; i < argc; ++i) {
            const float t = std::strtof(argv[i], nullptr);
            content::writePicture(dir + "/frame_" + argv[i] + ".png", content::frameAt(&state, t));
        }
    }
    closeDemo(&state);
    return 0;
}
