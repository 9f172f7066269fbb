// vandrix-song: turns the song score into the demo's XM file.
//
//   vandrix-song <score> <out.xm>          synthesise the instruments, build the song, write it
//   vandrix-song <score> <out.xm> --plan   the same, and print where the sections fall in demo time
//
// The same score always gives the same bytes.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "build_song.h"
#include "score.h"
#include "command_line.h"
#include "timeline.h"

namespace {

using namespace vandrix;
using namespace vandrix::songtool;

// Prints, for each section mark, every order start in the walked timeline whose position matches
// the mark, with how far the start falls from the section's target time.
void printPlan(const Score& score) {
    Timeline t = walkTimeline(score);
    std::printf("row length %.4f s; the song returns to order %d at %.3f s\n", t.rowSeconds,
                score.restartPosition, t.endSeconds);
    for (const ScoreSection& sec : score.sections) {
        for (const OrderTiming& o : t.starts) {
            if (o.orderPosition != sec.orderPosition) continue;
            // Positive means the section begins late; for example, a start at 32.5 s against a
            // target of 32.0 s is +0.5 s, and with 0.125-s rows that is +4.00 rows.
            double off = o.demoSeconds - sec.targetSeconds;
            std::printf("section %-8s order %3d at %8.3f s (target %7.3f, %+.3f s = %+.2f rows)\n",
                        sec.name.c_str(), o.orderPosition, o.demoSeconds, sec.targetSeconds, off,
                        t.rowSeconds > 0 ? off / t.rowSeconds : 0.0);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A third argument is accepted only as "--plan"; usage errors exit with 2, every other failure
    // with 1.
    if (argc < 3 || argc > 4 || (argc == 4 && std::string(argv[3]) != "--plan")) {
        std::fprintf(stderr, "usage: vandrix-song <score> <out.xm> [--plan]\n");
        return 2;
    }
    if (!vandrix::checkFiles("vandrix-song", {argv[1]}, argv[2])) return 1;
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vandrix-song: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Score score;
    std::string error;
    // Parse and format errors come back as empty bytes with the message already in error.
    const std::vector<std::uint8_t> bytes = songFileFromText(text, argv[1], error, &score);
    if (bytes.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "vandrix-song: cannot write %s\n", argv[2]);
        return 1;
    }
    // argc is 4 only with --plan, as checked at the start.
    if (argc == 4) {
        std::printf("%zu bytes, %zu patterns, %zu orders, %zu instruments\n", bytes.size(),
                    score.patterns.size(), score.orders.size(), score.instruments.size());
        printPlan(score);
    }
    return 0;
}
