// Converts the picture source into the picture file: where and when the three pictures are shown,
// and the fade.
//   vandrix-pictures SOURCE.txt OUTPUT.bin
// Fails, naming the line, when the source has a mistake.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command_line.h"
#include "output_file.h"
#include "picture_source.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vandrix-pictures SOURCE.txt OUTPUT.bin\n");
        return 2;
    }
    if (!vandrix::checkFiles("vandrix-pictures", {argv[1]}, argv[2])) return 1;
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vandrix-pictures: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    std::string bytes;
    std::vector<std::string> errors;
    if (!vandrix::buildPictures(source, argv[1], bytes, errors)) {
        for (const std::string& error : errors) std::fprintf(stderr, "%s\n", error.c_str());
        std::fprintf(stderr, "vandrix-pictures: %zu problem(s) in the pictures, nothing written\n", errors.size());
        return 1;
    }

    vandrix::OutputFile out;
    std::string error;
    if (!vandrix::outputOpen(&out, argv[2], &error) ||
        std::fwrite(bytes.data(), 1, bytes.size(), out.file) != bytes.size() || !vandrix::outputCommit(&out, &error)) {
        if (error.empty()) error = std::string("cannot write ") + argv[2];
        vandrix::outputAbandon(&out);
        std::fprintf(stderr, "vandrix-pictures: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
