/*
 * Turns a parsed Score into the music library's in-memory Song, whose patterns, cells,
 * instruments, samples and sample data live in the vectors of a SongStorage. buildSong fills the
 * song header first, then builds one cell vector and Pattern per score pattern, then one
 * Instrument with a single Sample per score instrument, using copyEnvelope for both envelopes. The
 * Song keeps raw pointers into those vectors, so none of them may be resized after buildSong
 * returns. songFileFromText runs parseScore, buildSong and writeXm in that order and can hand back
 * the parsed score.
 */
#include "build_song.h"

#include <memory>

#include "xm_writer.h"

namespace vandrix::songtool {
namespace {

// Copies a score envelope into an instrument's point array and rebuilds its type bits: 1 when it
// has at least two points, 2 with a sustain point and 4 with a loop. parseScore allows 2 to 12
// points. Sustain and loop fields are written only when set, so otherwise they keep the zeros of
// Instrument{}; for example, 3 points with sustain 1 and no loop give type 3.
void copyEnvelope(const Envelope& env, vandrix::EnvelopePoint* points, std::uint8_t& count, std::uint8_t& sustain,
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

}  // namespace

// Each vector is sized before any pointer into it is taken, and every pointer is taken after its
// vector's last change.
void buildSong(const Score& score, SongStorage& s) {
    Song& song = s.song;
    song.songLength = static_cast<std::int16_t>(score.orders.size());
    song.restartPosition = static_cast<std::int16_t>(score.restartPosition);
    song.channelCount = static_cast<std::int16_t>(score.channels);
    song.patternSlots = static_cast<std::int32_t>(score.patterns.size());
    song.patternsUsed = song.patternSlots;
    song.instrumentCount = static_cast<std::int16_t>(score.instruments.size());
    // Flag bit 1 marks linear frequency tables, from the score's "frequencies linear".
    song.flags = score.linear ? 1 : 0;
    song.defaultSpeed = static_cast<std::int16_t>(score.speed);
    song.defaultBpm = static_cast<std::int16_t>(score.bpm);
    song.initialGlobalVolume = 64;
    // The parser caps the order list at 256 entries.
    for (std::size_t i = 0; i < score.orders.size(); ++i) song.orderTable[i] = static_cast<std::uint8_t>(score.orders[i]);

    s.cells.resize(score.patterns.size());
    s.patterns.resize(score.patterns.size());
    for (std::size_t p = 0; p < score.patterns.size(); ++p) {
        const ScorePattern& sp = score.patterns[p];
        for (const ScoreCell& c : sp.cells) {
            // 97 is the parser's key-off marker, turned into the library's kNoteKeyOff; other
            // notes pass through.
            s.cells[p].push_back(Cell{static_cast<std::uint8_t>(c.note == 97 ? kNoteKeyOff : c.note), c.instrument,
                                      c.volume, c.effect, c.param});
        }
        s.patterns[p].rows = sp.rows;
        // Taken after the last push_back for this pattern, so a reallocation cannot leave the
        // pattern pointing at freed cells.
        s.patterns[p].cells = s.cells[p].data();
    }
    song.patterns = s.patterns.data();

    // Default-built entries start each instrument's envelope sustain and loop fields at zero for
    // copyEnvelope to leave alone.
    s.instruments.assign(score.instruments.size(), Instrument{});
    s.samples.assign(score.instruments.size(), Sample{});
    s.data.resize(score.instruments.size());
    for (std::size_t i = 0; i < score.instruments.size(); ++i) {
        const ScoreInstrument& si = score.instruments[i];
        Instrument& ins = s.instruments[i];
        Sample& smp = s.samples[i];
        s.data[i] = si.sample.data;
        // Eight zero values are appended past the end, while length stays the synthesised sample's
        // own size.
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
            // Without a loop, the loop length spans the whole sample.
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
        // Slots 1 to 15 point at emptySample, and the zero keymap sends every note to slot 0.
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

// The storage lives only for the writeXm call, because the bytes are all that is returned. The
// parsed score is moved out even when the song does not fit the format.
std::vector<std::uint8_t> songFileFromText(const std::string& text, const std::string& name, std::string& error,
                                           Score* parsed) {
    Score score;
    if (!parseScore(text, score, error, name)) return {};
    auto storage = std::make_unique<SongStorage>();
    buildSong(score, *storage);
    std::vector<std::uint8_t> bytes = writeXm(storage->song, score.title);
    if (bytes.empty()) error = name + " does not fit the XM format (a pattern too large to pack?)";
    if (parsed != nullptr) *parsed = std::move(score);
    return bytes;
}

}  // namespace vandrix::songtool
