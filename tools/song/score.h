// The song score: a compact text of instruments, tracks, patterns and the order list, and its
// parser. The format is described at the top of src/data/song/song.score.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "synth.h"

namespace vandrix::songtool {

struct EnvelopePoint {
    int tick = 0;
    int value = 0;
};

struct Envelope {
    std::vector<EnvelopePoint> points;
    int sustain = -1;  // point index, -1 for none
    int loopStart = -1;
    int loopEnd = -1;
};

struct ScoreInstrument {
    std::string name;
    SynthSample sample;
    int volume = 64;
    int panning = 128;
    int finetune = 0;
    int relativeNote = 0;
    Envelope volumeEnvelope;
    Envelope panningEnvelope;
    int fadeout = 0;  // as stored in the file (the player doubles it)
    int vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
};

struct ScoreCell {
    std::uint8_t note = 0;  // 0 none, 1 … 96, 97 key off
    std::uint8_t instrument = 0;
    std::uint8_t volume = 0;
    std::uint8_t effect = 0;
    std::uint8_t param = 0;
};

struct ScorePattern {
    std::string name;
    int rows = 0;
    std::vector<ScoreCell> cells;  // rows × channels, row by row
};

// A named point of the order list with the demo time (seconds) it is meant to start at.
struct ScoreSection {
    std::string name;
    int orderPosition = 0;
    double targetSeconds = 0;
};

struct Score {
    std::string title;
    int channels = 4;
    int speed = 6;
    int bpm = 125;
    bool linear = true;
    int restartPosition = 0;
    std::vector<ScoreInstrument> instruments;
    std::vector<ScorePattern> patterns;
    std::vector<int> orders;  // pattern numbers
    std::vector<ScoreSection> sections;
};

// Parses the score text; `name` is the file name used in messages. On failure returns false and puts
// "name:N: what" into `error`.
bool parseScore(const std::string& text, Score& score, std::string& error, const std::string& name = "score");

}  // namespace vandrix::songtool
