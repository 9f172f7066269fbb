// Builds the three picture masks from their shape descriptions.
//   vandrix-masks OUTPUT.bin MASK1.txt MASK2.txt MASK3.txt
// OUTPUT.bin holds the three 256x256 8-bit BMP files one after another, mask 1 first.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command_line.h"
#include "mask_shapes.h"

// Every mask file is read and parsed even when an earlier one failed, so one run reports the
// errors of all three.
int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: vandrix-masks OUTPUT.bin MASK1.txt MASK2.txt MASK3.txt\n");
        return 2;
    }
    if (!vandrix::checkFiles("vandrix-masks", {argv[2], argv[3], argv[4]}, argv[1])) return 1;
    std::vector<unsigned char> output;
    std::vector<std::string> errors;
    // The loop index is the mask's number less one: it picks the mask's placement and keeps the
    // three BMP files in argument order.
    for (int m = 0; m < 3; ++m) {
        const char* path = argv[2 + m];
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "vandrix-masks: cannot read %s\n", path);
            return 1;
        }
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A text with errors gives no bytes here and adds its messages to errors, so output is
        // complete only while errors stays empty.
        const auto file = vandrix::maskFileFromText(text, path, m, errors);
        output.insert(output.end(), file.begin(), file.end());
    }
    if (!errors.empty()) {
        for (const std::string& error : errors) std::fprintf(stderr, "%s\n", error.c_str());
        std::fprintf(stderr, "vandrix-masks: nothing written\n");
        return 1;
    }

    // The bytes go to OUTPUT.bin.tmp first and are renamed over OUTPUT.bin only after a full write
    // and a successful close, so a failed write leaves the old file as it was.
    const std::string tmp = std::string(argv[1]) + ".tmp";
    std::FILE* out = std::fopen(tmp.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "vandrix-masks: cannot write %s\n", tmp.c_str());
        return 1;
    }
    bool ok = std::fwrite(output.data(), 1, output.size(), out) == output.size();
    ok = (std::fclose(out) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), argv[1]) != 0) {
        std::fprintf(stderr, "vandrix-masks: cannot write %s\n", argv[1]);
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}
