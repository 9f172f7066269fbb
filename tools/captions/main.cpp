// Converts the caption source (UTF-8) into the demo's 42 NUL-terminated Windows-1250 strings.
//   vandrix-captions SOURCE.txt OUTPUT.bin
// Fails, naming every entry that does not fit, when a text does not have its table length.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "caption_source.h"
#include "command_line.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vandrix-captions SOURCE.txt OUTPUT.bin\n");
        return 2;
    }
    if (!vandrix::checkFiles("vandrix-captions", {argv[1]}, argv[2])) return 1;
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vandrix-captions: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    std::string bytes;
    std::vector<std::string> errors;
    if (!vandrix::buildCaptions(source, argv[1], bytes, errors)) {
        for (const std::string& error : errors) std::fprintf(stderr, "%s\n", error.c_str());
        std::fprintf(stderr, "vandrix-captions: %zu problem(s) in the caption texts, nothing written\n",
                     errors.size());
        return 1;
    }

    const std::string tmp = std::string(argv[2]) + ".tmp";
    std::FILE* out = std::fopen(tmp.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "vandrix-captions: cannot write %s\n", tmp.c_str());
        return 1;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    ok = (std::fclose(out) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "vandrix-captions: cannot write %s\n", argv[2]);
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}
