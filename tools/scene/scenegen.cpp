// vandrix-scenegen: builds the scene image from a scene script.
//   vandrix-scenegen SCRIPT OUTPUT [--windows WINDOWS] [--report]
// The script language is described in src/data/scene/README.md. The output is the same bytes on
// every run; errors name the script line and leave no output behind. --windows writes the
// objects' windows (scene/windows.h), which travel beside the image. --report prints the figures
// of the scene (counts, cuts, hand-overs and the probes the script asks for).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "scene/link.h"
#include "scene/windows.h"
#include "scene/writer.h"
#include "command_line.h"
#include "output_file.h"
#include "script.h"

namespace {

// Writes bytes to path (tools/cli/output_file.h). False, with a message, when it cannot.
bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    vandrix::OutputFile out;
    std::string error;
    if (!vandrix::outputOpen(&out, path, &error) ||
        std::fwrite(bytes.data(), 1, bytes.size(), out.file) != bytes.size() || !vandrix::outputCommit(&out, &error)) {
        if (error.empty()) error = "cannot write " + path;
        vandrix::outputAbandon(&out);
        std::fprintf(stderr, "vandrix-scenegen: %s\n", error.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool report = false;
    std::string windows;
    bool usage = argc < 3;
    for (int i = 3; i < argc && !usage; ++i) {
        if (std::strcmp(argv[i], "--report") == 0 && !report) {
            report = true;
        } else if (std::strcmp(argv[i], "--windows") == 0 && windows.empty() && i + 1 < argc) {
            windows = argv[++i];
        } else {
            usage = true;
        }
    }
    if (usage) {
        std::fprintf(stderr, "usage: vandrix-scenegen SCRIPT OUTPUT [--windows WINDOWS] [--report]\n");
        return 2;
    }
    if (!vandrix::checkFiles("vandrix-scenegen", {argv[1]}, argv[2])) return 1;
    if (!windows.empty() && !vandrix::checkFiles("vandrix-scenegen", {argv[1]}, windows)) return 1;
    vandrix::scenegen::ScriptResult result = vandrix::scenegen::buildSceneFromFile(argv[1]);
    if (!result.error.empty()) {
        std::fprintf(stderr, "vandrix-scenegen: %s\n", result.error.c_str());
        return 1;
    }
    const vandrix::SceneBytes bytes = vandrix::writeScene(result.scene);
    const std::vector<std::uint8_t> windowBytes = vandrix::writeObjectWindows(result.scene);
    vandrix::freeScene(&result.scene);
    if (report)
        for (const std::string& line : result.report) std::printf("%s\n", line.c_str());

    // The windows first: a build that finds the image made finds its windows made too.
    if (!windows.empty() && !writeFile(windows, windowBytes)) return 1;
    return writeFile(argv[2], bytes) ? 0 : 1;
}
