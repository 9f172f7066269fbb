// Converts the caption source (UTF-8) into the caption file: the 42 lines' places and their
// NUL-terminated Windows-1250 texts.
//   vandrix-captions SOURCE.txt OUTPUT.bin [--glyphs GLYPHS.bin]
// Fails, naming every entry that is wrong; with --glyphs (the glyph file the program draws with)
// also for a line that has a byte without a glyph or runs past the picture's right edge.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "caption_source.h"
#include "command_line.h"
#include "output_file.h"

namespace {

bool readWhole(const char* path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (in) text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in || in.bad()) {
        std::fprintf(stderr, "vandrix-captions: cannot read %s\n", path);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool glyphs = argc == 5 && std::strcmp(argv[3], "--glyphs") == 0;
    if (argc != 3 && !glyphs) {
        std::fprintf(stderr, "usage: vandrix-captions SOURCE.txt OUTPUT.bin [--glyphs GLYPHS.bin]\n");
        return 2;
    }
    if (!(glyphs ? vandrix::checkFiles("vandrix-captions", {argv[1], argv[4]}, argv[2])
                 : vandrix::checkFiles("vandrix-captions", {argv[1]}, argv[2])))
        return 1;
    std::string source, glyphFile;
    if (!readWhole(argv[1], &source) || (glyphs && !readWhole(argv[4], &glyphFile))) return 1;
    vandrix::GlyphAdvances advances;
    if (glyphs && !vandrix::glyphAdvancesOf(reinterpret_cast<const unsigned char*>(glyphFile.data()), glyphFile.size(),
                                            &advances)) {
        std::fprintf(stderr, "vandrix-captions: %s is not a glyph file\n", argv[4]);
        return 1;
    }

    std::string bytes;
    std::vector<std::string> errors;
    if (!vandrix::buildCaptions(source, argv[1], glyphs ? &advances : nullptr, bytes, errors)) {
        for (const std::string& error : errors) std::fprintf(stderr, "%s\n", error.c_str());
        std::fprintf(stderr, "vandrix-captions: %zu problem(s) in the captions, nothing written\n",
                     errors.size());
        return 1;
    }

    vandrix::OutputFile out;
    std::string error;
    if (!vandrix::outputOpen(&out, argv[2], &error) ||
        std::fwrite(bytes.data(), 1, bytes.size(), out.file) != bytes.size() || !vandrix::outputCommit(&out, &error)) {
        if (error.empty()) error = std::string("cannot write ") + argv[2];
        vandrix::outputAbandon(&out);
        std::fprintf(stderr, "vandrix-captions: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
