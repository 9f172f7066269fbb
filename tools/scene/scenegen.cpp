// vandrix-scenegen: builds the scene image from a scene script.
//   vandrix-scenegen SCRIPT OUTPUT [--report]
// The script language is described in src/data/scene/README.md. The output is the same bytes on
// every run; errors name the script line and leave no output behind. --report prints the
// figures of the scene (counts, cuts, hand-overs and the probes the script asks for).
#include <cstdio>
#include <cstring>
#include <string>

#include "scene/link.h"
#include "scene/writer.h"
#include "command_line.h"
#include "script.h"

int main(int argc, char** argv) {
    const bool report = argc == 4 && std::strcmp(argv[3], "--report") == 0;
    if (argc != 3 && !report) {
        std::fprintf(stderr, "usage: vandrix-scenegen SCRIPT OUTPUT [--report]\n");
        return 2;
    }
    if (!vandrix::checkFiles("vandrix-scenegen", {argv[1]}, argv[2])) return 1;
    vandrix::scenegen::ScriptResult result = vandrix::scenegen::buildSceneFromFile(argv[1]);
    if (!result.error.empty()) {
        std::fprintf(stderr, "vandrix-scenegen: %s\n", result.error.c_str());
        return 1;
    }
    const vandrix::SceneBytes bytes = vandrix::writeScene(result.scene);
    vandrix::freeScene(&result.scene);
    if (report)
        for (const std::string& line : result.report) std::printf("%s\n", line.c_str());

    const std::string path = argv[2];
    const std::string tmp = path + ".tmp";
    std::FILE* out = std::fopen(tmp.c_str(), "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "vandrix-scenegen: cannot write %s\n", tmp.c_str());
        return 1;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    ok = (std::fclose(out) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "vandrix-scenegen: cannot write %s\n", path.c_str());
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}
