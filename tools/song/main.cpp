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
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "music/song.h"
#include "music/xm_writer.h"
#include "score.h"
#include "timeline.h"

namespace {

using namespace vandrix;
using namespace vandrix::songtool;

// Owns the arrays a Song built from the score points to.
struct SongStorage {
    Song song{};
    std::vector<Pattern> patterns;
    std::vector<std::vector<Cell>> cells;
    std::vector<Instrument> instruments;
    std::vector<Sample> samples;
    std::vector<std::vector<std::int16_t>> data;
};

void copyEnvelope(const Envelope& env, EnvelopePoint* points, std::uint8_t& count, std::uint8_t& sustain,
                  std::uint8_t& loopStart, std::uint8_t& loopEnd, std::uint8_t& type) {
    count = static_cast<std::uint8_t>(env.points.size());
    for (std::size_t i = 0; i < env.points.size(); ++i) {
        points[i].x = static_cast<std::uint16_t>(env.points[i].tick);
        points[i].y = static_cast<std::uint16_t>(env.points[i].value);
    }
    type = 0;
    if (count >= 2) type |= 1;
    if (env.sustain >= 0) {
        type |= 2;
        sustain = static_cast<std::uint8_t>(env.sustain);
    }
    if (env.loopStart >= 0) {
        type |= 4;
        loopStart = static_cast<std::uint8_t>(env.loopStart);
        loopEnd = static_cast<std::uint8_t>(env.loopEnd);
    }
}

void buildSong(const Score& score, SongStorage& s) {
    Song& song = s.song;
    song.songLength = static_cast<std::int16_t>(score.orders.size());
    song.restartPosition = static_cast<std::int16_t>(score.restartPosition);
    song.channelCount = static_cast<std::int16_t>(score.channels);
    song.patternSlots = static_cast<std::int32_t>(score.patterns.size());
    song.patternsUsed = song.patternSlots;
    song.instrumentCount = static_cast<std::int16_t>(score.instruments.size());
    song.flags = score.linear ? 1 : 0;
    song.defaultSpeed = static_cast<std::int16_t>(score.speed);
    song.defaultBpm = static_cast<std::int16_t>(score.bpm);
    song.initialGlobalVolume = 64;
    for (std::size_t i = 0; i < score.orders.size(); ++i) song.orderTable[i] = static_cast<std::uint8_t>(score.orders[i]);

    s.cells.resize(score.patterns.size());
    s.patterns.resize(score.patterns.size());
    for (std::size_t p = 0; p < score.patterns.size(); ++p) {
        const ScorePattern& sp = score.patterns[p];
        for (const ScoreCell& c : sp.cells) {
            s.cells[p].push_back(Cell{static_cast<std::uint8_t>(c.note == 97 ? kNoteKeyOff : c.note), c.instrument,
                                      c.volume, c.effect, c.param});
        }
        s.patterns[p].rows = sp.rows;
        s.patterns[p].cells = s.cells[p].data();
    }
    song.patterns = s.patterns.data();

    s.instruments.assign(score.instruments.size(), Instrument{});
    s.samples.assign(score.instruments.size(), Sample{});
    s.data.resize(score.instruments.size());
    for (std::size_t i = 0; i < score.instruments.size(); ++i) {
        const ScoreInstrument& si = score.instruments[i];
        Instrument& ins = s.instruments[i];
        Sample& smp = s.samples[i];
        s.data[i] = si.sample.data;
        s.data[i].resize(si.sample.data.size() + 8, 0);  // the spare values the model carries
        smp.data = s.data[i].data();
        smp.length = static_cast<std::uint32_t>(si.sample.data.size());
        smp.volume = static_cast<std::uint8_t>(si.volume);
        smp.finetune = static_cast<std::int8_t>(si.finetune);
        smp.panning = si.panning;
        smp.bits = static_cast<std::uint8_t>(si.sample.bits);
        smp.relativeNote = static_cast<std::int8_t>(si.relativeNote);
        switch (si.sample.loop) {
        case LoopKind::none:
            smp.loopType = kLoopNone;
            smp.loopStart = 0;
            smp.loopLength = smp.length;
            break;
        case LoopKind::forward:
            smp.loopType = kLoopForward;
            smp.loopStart = si.sample.loopStart;
            smp.loopLength = si.sample.loopLength;
            break;
        case LoopKind::pingPong:
            smp.loopType = kLoopPingPong;
            smp.loopStart = si.sample.loopStart;
            smp.loopLength = si.sample.loopLength;
            break;
        }
        ins.sampleCount = 1;
        ins.samples[0] = &smp;
        for (int k = 1; k < 16; ++k) ins.samples[k] = &emptySample;
        // keymap stays all 0: every note plays the one sample
        copyEnvelope(si.volumeEnvelope, ins.volumePoints, ins.volumePointCount, ins.volumeSustain,
                     ins.volumeLoopStart, ins.volumeLoopEnd, ins.volumeType);
        copyEnvelope(si.panningEnvelope, ins.panningPoints, ins.panningPointCount, ins.panningSustain,
                     ins.panningLoopStart, ins.panningLoopEnd, ins.panningType);
        ins.vibratoType = static_cast<std::uint8_t>(si.vibratoType);
        ins.vibratoSweep = static_cast<std::uint8_t>(si.vibratoSweep);
        ins.vibratoDepth = static_cast<std::uint8_t>(si.vibratoDepth);
        ins.vibratoRate = static_cast<std::uint8_t>(si.vibratoRate);
        ins.fadeout = static_cast<std::uint16_t>(si.fadeout);
    }
    song.instruments = s.instruments.data();
}

void printPlan(const Score& score) {
    Timeline t = walkTimeline(score);
    std::printf("row length %.4f s; the song returns to order %d at %.3f s\n", t.rowSeconds,
                score.restartPosition, t.endSeconds);
    for (const ScoreSection& sec : score.sections) {
        for (const OrderTiming& o : t.starts) {
            if (o.orderPosition != sec.orderPosition) continue;
            double off = o.demoSeconds - sec.targetSeconds;
            std::printf("section %-8s order %3d at %8.3f s (target %7.3f, %+.3f s = %+.2f rows)\n",
                        sec.name.c_str(), o.orderPosition, o.demoSeconds, sec.targetSeconds, off,
                        t.rowSeconds > 0 ? off / t.rowSeconds : 0.0);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (argc == 4 && std::string(argv[3]) != "--plan")) {
        std::fprintf(stderr, "usage: vandrix-song <score> <out.xm> [--plan]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vandrix-song: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Score score;
    std::string error;
    if (!parseScore(text, score, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    auto storage = std::make_unique<SongStorage>();
    buildSong(score, *storage);
    std::vector<std::uint8_t> bytes = writeXm(storage->song, score.title);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "vandrix-song: cannot write %s\n", argv[2]);
        return 1;
    }
    if (argc == 4) {
        std::printf("%zu bytes, %zu patterns, %zu orders, %zu instruments\n", bytes.size(),
                    score.patterns.size(), score.orders.size(), score.instruments.size());
        printPlan(score);
    }
    return 0;
}
