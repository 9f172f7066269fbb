// The song tool's score reader: what a musician writes becomes these cells, and mistakes are named
// by their line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "score.h"

namespace vandrix {
namespace {

// The score reader: what a musician writes becomes these cells, and mistakes are named by line.
TEST(SongScore, ReadsTracksIntoPatterns) {
    const std::string text = R"(channels 2
instrument bass
  synth wave bits=16 cycle=32 attack=2
  relnote 12
track line ins=bass
  A1 . C#2:v40:!304 off
track fx
  !E60 .*2 !E61
pattern p 8
  1: line line+12~20
  2: fx
order
  [start:0] p *p
)";
    songtool::Score score;
    std::string error;
    ASSERT_TRUE(songtool::parseScore(text, score, error)) << error;
    ASSERT_EQ(score.patterns.size(), 1u);
    const auto& cells = score.patterns[0].cells;
    auto at = [&](int row, int ch) { return cells[static_cast<std::size_t>(row * 2 + ch)]; };
    EXPECT_EQ(at(0, 0).note, 22);  // A1, with the track's instrument
    EXPECT_EQ(at(0, 0).instrument, 1);
    EXPECT_EQ(at(2, 0).note, 26);  // C#2
    EXPECT_EQ(at(2, 0).volume, 0x10 + 40);
    EXPECT_EQ(at(2, 0).effect, 3);
    EXPECT_EQ(at(2, 0).param, 0x04);
    EXPECT_EQ(at(3, 0).note, 97);  // key off
    EXPECT_EQ(at(3, 0).instrument, 0);
    EXPECT_EQ(at(4, 0).note, 34);  // transposed an octave and played softer: full volume is 20
    EXPECT_EQ(at(4, 0).volume, 0x10 + 20);
    EXPECT_EQ(at(6, 0).volume, 0x10 + 13);  // 40 of 64 scaled to 20 of 64
    EXPECT_EQ(at(3, 1).effect, 14);  // the 4-row fx track repeats to fill 8 rows
    EXPECT_EQ(at(7, 1).param, 0x61);
    EXPECT_EQ(score.orders, (std::vector<int>{0, 0}));
    EXPECT_EQ(score.restartPosition, 1);
    ASSERT_EQ(score.sections.size(), 1u);
    EXPECT_EQ(score.sections[0].orderPosition, 0);
    ASSERT_EQ(score.instruments.size(), 1u);
    EXPECT_EQ(score.instruments[0].sample.bits, 16);
    EXPECT_EQ(score.instruments[0].sample.loopLength, 32u);
}

// A panned reference sets the panning with 8xx on its note rows that carry no effect of their own;
// a late column starts N rows into the pattern and its last rows wrap round to the top (an echo).
TEST(SongScore, PannedReferencesAndLateColumns) {
    const std::string text = R"(channels 2
instrument pluck
  synth pluck cycle=32 periods=4
track arp ins=pluck
  A3 E4:!A02 off .
pattern p 8
  1: arp~32/200
  2: >3 arp+12/16 _4
order
  p
)";
    songtool::Score score;
    std::string error;
    ASSERT_TRUE(songtool::parseScore(text, score, error)) << error;
    const auto& cells = score.patterns[0].cells;
    auto at = [&](int row, int ch) { return cells[static_cast<std::size_t>(row * 2 + ch)]; };
    struct Row {
        int row, channel, note, effect, param;
    };
    const Row rows[] = {
        {0, 0, 46, 8, 200},  // A3 panned right
        {1, 0, 53, 10, 2},   // E4 keeps its own volume slide and the panning before it
        {2, 0, 97, 0, 0},    // a key off is not panned
        {4, 0, 46, 8, 200},  // the track repeats, panned again
        {3, 1, 58, 8, 16},   // the echo starts three rows late, an octave up, panned left
        {4, 1, 65, 10, 2},
        {5, 1, 97, 0, 0},
        {0, 1, 0, 0, 0},     // rows 5 to 7 of the column (the gap) wrap round to the top
        {2, 1, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("row " + std::to_string(r.row) + " channel " + std::to_string(r.channel + 1));
        EXPECT_EQ(at(r.row, r.channel).note, r.note);
        EXPECT_EQ(at(r.row, r.channel).effect, r.effect);
        EXPECT_EQ(at(r.row, r.channel).param, r.param);
    }
    EXPECT_EQ(at(0, 0).volume, 0x10 + 32);
}

TEST(SongScore, NamesTheLineOfAMistake) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"channels 2\ntrack t\n  C4 . .\npattern p 4\n  1: t\norder p\n", "score:5: channel 1: holds 3 rows"},
        {"channels 2\ntrack t\n  H4\n", "score:3: cannot read 'H4'"},
        {"channels 2\ntrack t\n  C4:@nope\n", "score:3: unknown instrument '@nope'"},
        {"channels 2\npattern p 4\n  3: _4\norder p\n", "score:3: a pattern line starts with a channel number"},
        {"channels 2\npattern p 4\norder q\n", "score:3: unknown pattern 'q'"},
        {"channels 2\ninstrument i\n  synth buzz\n", "score:3: unknown generator 'buzz'"},
        {"channels 2\ninstrument i\n  synth kick\n  venv 0:64 0:10\n", "score:4: envelope ticks must rise"},
        {"channels 2\ntrack t\n  C7\npattern p 1\n  1: t+24\norder p\n", "score:5: transposing 't+24'"},
        {"channels 2\npattern p 4\n", "no order list"},
        {"channels 2\ntrack t\n  C4\npattern p 1\n  1: t/256\norder p\n", "score:5: panning modifier is 0 to 255"},
        {"channels 2\ntrack t\n  C4\npattern p 4\n  1: t >2\norder p\n", "score:5: a delay '>N' comes first"},
        {"channels 2\ntrack t\n  C4\npattern p 4\n  1: >0 t\norder p\n", "score:5: a delay '>N' comes first"},
    };
    for (const Case& c : cases) {
        songtool::Score score;
        std::string error;
        EXPECT_FALSE(songtool::parseScore(c.text, score, error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error;
    }
}

}  // namespace
}  // namespace vandrix
