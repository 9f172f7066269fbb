// scene_preview: pictures of a scene image for the person authoring it.
//   scene_preview IMAGE OUTDIR TIME...    one PNG of the whole frame per time (seconds)
//   scene_preview IMAGE OUTDIR sheet [STEP [COLUMNS]]
//                                         a contact sheet from 0 to 210 s, a frame every STEP
//                                         seconds (1), COLUMNS frames to a row (12)
//   scene_preview IMAGE OUTDIR grid TIME... the frames at full size, two to a row, in grid.png
//   scene_preview IMAGE OUTDIR measure     motion per 10-s window and each caption's contrast
// IMAGE is a scene image written by vandrix-scenegen ("-" for the embedded one).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command_line.h"
#include "scene/link.h"
#include "scene/windows.h"
#include "scene/loader.h"
#include "scene_frames.h"

using namespace vandrix;

namespace {

constexpr const char* kProgram = "scene_preview";
// Times beyond the demo's 224 seconds show nothing new; a few more are allowed for looking past it.
constexpr double kLatestTime = 300.0;

int fail(const std::string& what, const std::string& reason) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, what.c_str(), reason.c_str());
    return 1;
}

bool parseTime(const std::string& text, float* time) {
    double value = 0;
    if (!parsePlainNumber(text, &value) || value > kLatestTime) return false;
    *time = static_cast<float>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::printf("usage: scene_preview IMAGE OUTDIR TIME...\n"
                        "       scene_preview IMAGE OUTDIR sheet [STEP [COLUMNS]]\n"
                        "       scene_preview IMAGE OUTDIR grid TIME...\n"
                        "       scene_preview IMAGE OUTDIR measure\n"
                        "IMAGE is a scene image written by vandrix-scenegen (- for the embedded one), drawn\n"
                        "with the embedded scene's object windows; times are seconds from 0 to 300.\n");
            return 0;
        }
    }
    if (argc < 4) return usageError(kProgram, "give IMAGE, OUTDIR and what to draw");
    const std::string image = argv[1];
    const std::string dir = argv[2];
    const std::string mode = argv[3];
    // Everything is checked before anything is drawn.
    std::uint64_t step = 1, columns = 12;
    std::vector<float> times;
    std::vector<std::string> labels;
    if (mode == "sheet") {
        if (argc > 6) return usageError(kProgram, "sheet takes at most STEP and COLUMNS");
        if (argc > 4 && (!parsePlainCount(argv[4], 210, &step) || step == 0))
            return usageError(kProgram, "STEP is a whole number of seconds from 1 to 210, not '" + std::string(argv[4]) + "'");
        if (argc > 5 && (!parsePlainCount(argv[5], 100, &columns) || columns == 0))
            return usageError(kProgram, "COLUMNS is a whole number from 1 to 100, not '" + std::string(argv[5]) + "'");
        for (std::uint64_t t = 0; t <= 210; t += step) {
            times.push_back(static_cast<float>(t));
            labels.push_back(std::to_string(t));
        }
    } else if (mode == "measure") {
        if (argc > 4) return usageError(kProgram, "measure takes nothing more");
    } else {
        for (int i = mode == "grid" ? 4 : 3; i < argc; ++i) {
            float t = 0;
            if (!parseTime(argv[i], &t))
                return usageError(kProgram, "a TIME is a plain number of seconds from 0 to 300, not '" +
                                                std::string(argv[i]) + "'");
            times.push_back(t);
            labels.push_back(argv[i]);
        }
        if (times.empty()) return usageError(kProgram, "give at least one TIME");
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return fail(dir, "is not a directory");

    DemoState state;
    if (!openDemo(&state)) {
        std::fprintf(stderr, "%s: no offline display\n", kProgram);
        return 1;
    }
    if (image != "-") {
        std::string problem = inputFileProblem(image);
        std::vector<std::uint8_t> bytes;
        if (problem.empty()) {
            std::ifstream in(image, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (bytes.empty()) problem = "empty file";
        }
        // The objects' windows travel beside an image, not in it: the embedded scene's are kept.
        const std::vector<std::uint8_t> windows = writeObjectWindows(state.scene);
        freeScene(&state.scene);
        if (problem.empty() && !readSceneImage(bytes.data(), bytes.size(), &state.scene, &problem)) {
            problem = "not a usable scene image: " + problem;
        }
        if (problem.empty()) readObjectWindows(windows.data(), windows.size(), &state.scene);
        if (!problem.empty()) {
            closeDemo(&state);
            return fail(image, problem);
        }
    }
    if (mode == "measure") {
        for (int from = 0; from < 210; from += 10)
            std::printf("motion %3d-%3d s: %5.2f\n", from, from + 10,
                        content::meanMotion(&state, static_cast<float>(from), static_cast<float>(from + 10)));
        for (int i = 0; i < 42; ++i) {
            float at = 0.0f;
            const double ratio = content::captionContrast(&state, i, &at);
            std::printf("caption %2d: contrast %4.2f:1 (worst at %.2f s)\n", i + 1, ratio, at);
        }
        closeDemo(&state);
        return 0;
    }
    std::vector<content::Picture> frames;
    bool written = true;
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (mode == "sheet" || mode == "grid") {
            frames.push_back(content::frameAt(&state, times[i]));
        } else {
            written = content::writePicture(dir + "/frame_" + labels[i] + ".png", content::frameAt(&state, times[i])) &&
                      written;
        }
    }
    if (mode == "sheet") {
        written = content::writePicture(dir + "/sheet.png",
                                        content::contactSheet(frames, labels, static_cast<int>(columns), 4));
    } else if (mode == "grid") {
        written = content::writePicture(dir + "/grid.png", content::contactSheet(frames, labels, 2, 1));
    }
    closeDemo(&state);
    if (!written) return fail(dir, "cannot write the pictures");
    return 0;
}
