#include <memory>

#include "music_fixture.h"

namespace vandrix {
namespace {

using test::perTick;
using test::smallSong;
using SongPtr = std::unique_ptr<Song, test::SongDeleter>;
using Ticks = std::vector<std::int32_t>;

constexpr std::uint8_t C4 = 49;  // period 4608 with the linear table

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetVoices();
        song.reset(smallSong(16));
    }
    // Plays from the start; returns a value per tick.
    template <typename F>
    Ticks play(int ticks, F value) {
        resetSongPlayback(song.get());
        return perTick(song.get(), ticks, value);
    }
    Channel& ch() { return channels[0]; }
    SongPtr song;
};

TEST_F(EngineTest, TempoAndSpeed) {
    struct Case {
        std::int32_t bpm, samples;
    };
    for (const Case& c : {Case{125, 882}, Case{136, 810}, Case{255, 432}, Case{32, 3445}, Case{1, 110250}}) {
        setTempo(song.get(), c.bpm);
        EXPECT_EQ(song->samplesPerTick, c.samples) << c.bpm;
    }
    setCell(song.get(), 0, 0, 0, 0, 0, 0, 0x0f, 0x1f);
    setCell(song.get(), 0, 1, 0, 0, 0, 0, 0x0f, 0x20);
    setCell(song.get(), 0, 2, 0, 0, 0, 0, 0x0f, 0x00);
    resetSongPlayback(song.get());
    tickSong(song.get());
    EXPECT_EQ(song->speed, 31);
    for (int i = 0; i < 30; ++i) tickSong(song.get());
    EXPECT_EQ(song->row, 0);
    tickSong(song.get());
    EXPECT_EQ(song->row, 1);
    EXPECT_EQ(song->bpm, 32);
    EXPECT_EQ(song->samplesPerTick, 3445);
    for (int i = 0; i < 31; ++i) tickSong(song.get());
    EXPECT_EQ(song->row, 2);
    // F00 changes nothing: the rows keep their 31 ticks.
    EXPECT_EQ(song->speed, 31);
    const Ticks rows = perTick(song.get(), 32, [&] { return song->row; });
    EXPECT_EQ(rows.front(), 2);
    EXPECT_EQ(rows[29], 2);
    EXPECT_EQ(rows[30], 3);
}

TEST_F(EngineTest, TonePortamento) {
    setCell(song.get(), 0, 0, 0, C4, 1);
    setCell(song.get(), 0, 1, 0, C4 + 1, 0, 0, 0x03, 0x04);
    play(6, [] { return 0; });
    Voice* voice = ch().voice;
    const Ticks periods = perTick(song.get(), 7, [&] { return ch().period; });
    EXPECT_EQ(periods, (Ticks{4608, 4592, 4576, 4560, 4544, 4544, 4544}));
    EXPECT_EQ(ch().voice, voice);  // not retriggered
}

TEST_F(EngineTest, VibratoPerTick) {
    setCell(song.get(), 0, 0, 0, C4, 1, 0, 0x04, 0x48);
    const Ticks deltas = play(6, [&] { return ch().periodDelta; });
    EXPECT_EQ(deltas, (Ticks{0, 0, -24, -44, -56, -60}));
}

TEST_F(EngineTest, ArpeggioInBothTables) {
    setCell(song.get(), 0, 0, 0, C4, 1, 0, 0x00, 0x37);
    EXPECT_EQ(play(6, [&] { return ch().periodDelta; }), (Ticks{0, 192, 448, 0, 192, 448}));
    SongPtr amiga(smallSong(16, 6, false));
    setCell(amiga.get(), 0, 0, 0, C4, 1, 0, 0x00, 0x37);
    resetSongPlayback(amiga.get());
    const Ticks deltas = perTick(amiga.get(), 6, [&] { return ch().periodDelta; });
    EXPECT_EQ(deltas, (Ticks{0, 1439 - 1712, 1142 - 1712, 0, 1439 - 1712, 1142 - 1712}));
    EXPECT_EQ(ch().period, 1712);
}

TEST_F(EngineTest, PortamentoLimits) {
    setCell(song.get(), 0, 0, 0, 96, 1, 0, 0x01, 0xff);
    EXPECT_EQ(play(4, [&] { return ch().period; }), (Ticks{1600, 580, 56, 56}));
    setCell(song.get(), 0, 0, 0, 1, 1, 0, 0x02, 0xff);
    EXPECT_EQ(play(4, [&] { return ch().period; }), (Ticks{7680, 8700, 9720, 10740}));
}

TEST_F(EngineTest, PatternLoopPlaysTheSectionThreeTimes) {
    SongPtr looped(smallSong(4, 1));
    setCell(looped.get(), 0, 1, 0, 0, 0, 0, 0x0e, 0x60);
    setCell(looped.get(), 0, 2, 0, 0, 0, 0, 0x0e, 0x62);
    resetSongPlayback(looped.get());
    std::vector<std::int32_t> started;
    for (int i = 0; i < 9; ++i) {
        const std::int32_t next = looped->nextRow < 0 ? 0 : looped->nextRow;
        tickSong(looped.get());
        started.push_back(next);
    }
    EXPECT_EQ(started, (Ticks{0, 1, 2, 1, 2, 1, 2, 3, 0}));
}

TEST_F(EngineTest, LaterTicksOfTheLoopEndRowKeepTheirOwnEffects) {
    // Channel 0 loops rows 1-2 once; channel 1 slides its volume down 4 per later tick on rows 1 and 2.
    // The jump back must not hand the loop-end row's later ticks the cells of the row before the loop.
    SongPtr s(smallSong(4, 3, true, 2));
    setCell(s.get(), 0, 0, 1, C4, 1, 0, 0x0c, 0x40);
    setCell(s.get(), 0, 1, 0, 0, 0, 0, 0x0e, 0x60);
    setCell(s.get(), 0, 1, 1, 0, 0, 0, 0x0a, 0x04);
    setCell(s.get(), 0, 2, 0, 0, 0, 0, 0x0e, 0x61);
    setCell(s.get(), 0, 2, 1, 0, 0, 0, 0x0a, 0x04);
    resetSongPlayback(s.get());
    const Ticks volumes = perTick(s.get(), 15, [&] { return channels[1].volume; });
    EXPECT_EQ(volumes, (Ticks{64, 64, 64, 64, 60, 56, 56, 52, 48, 48, 44, 40, 40, 36, 32}));
}

TEST_F(EngineTest, BreaksAndJumps) {
    struct Case {
        const char* name;
        std::uint8_t effect0, param0, effect1, param1;
        std::int32_t order, row;
    };
    const Case cases[] = {
        {"D70 goes to row 0 of the next order", 0x0d, 0x70, 0, 0, 1, 0},
        {"B then D: B's order, D's row", 0x0b, 0x02, 0x0d, 0x03, 2, 3},
        {"D then B: B's order at row 0", 0x0d, 0x03, 0x0b, 0x02, 2, 0},
        {"B past the song length", 0x0b, 0x09, 0, 0, 0, 0},
        {"D past the target pattern's rows", 0x0d, 0x15, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SongPtr s(smallSong(4, 1, true, 2));
        addPattern(s.get(), 4);
        addPattern(s.get(), 4);
        const std::uint8_t orders[] = {0, 1, 2};
        setOrders(s.get(), orders);
        setCell(s.get(), 0, 0, 0, 0, 0, 0, c.effect0, c.param0);
        setCell(s.get(), 0, 0, 1, 0, 0, 0, c.effect1, c.param1);
        resetSongPlayback(s.get());
        tickSong(s.get());
        tickSong(s.get());
        EXPECT_EQ(s->orderPos, c.order) << c.name;
        EXPECT_EQ(s->row, c.row) << c.name;
    }
}

TEST_F(EngineTest, RestartPositionPastTheEndStartsOver) {
    SongPtr s(smallSong(2, 1));
    addPattern(s.get(), 2);
    const std::uint8_t orders[] = {0, 1};
    setOrders(s.get(), orders, 7);
    resetSongPlayback(s.get());
    const Ticks positions = perTick(s.get(), 6, [&] { return s->orderPos * 10 + s->row; });
    EXPECT_EQ(positions, (Ticks{0, 1, 10, 11, 0, 1}));
}

TEST_F(EngineTest, NoteCutAndNoteDelay) {
    // EC0 cuts on tick 0, ECx on tick x.
    setCell(song.get(), 0, 0, 0, C4, 1, 0, 0x0e, 0xc0);
    EXPECT_EQ(play(6, [&] { return ch().volume; }), (Ticks{0, 0, 0, 0, 0, 0}));
    setCell(song.get(), 0, 0, 0, C4, 1);
    setCell(song.get(), 0, 1, 0, 0, 0, 0, 0x0e, 0xc0);
    EXPECT_EQ(play(8, [&] { return ch().voice->volume; }), (Ticks{kGainOne, kGainOne, kGainOne, kGainOne, kGainOne, kGainOne, 0, 0}));
    setCell(song.get(), 0, 1, 0, 0, 0, 0, 0, 0);
    setCell(song.get(), 0, 0, 0, C4, 1, 0, 0x0e, 0xc2);
    EXPECT_EQ(play(6, [&] { return ch().volume; }), (Ticks{64, 64, 0, 0, 0, 0}));

    setCell(song.get(), 0, 0, 0, C4, 1);
    setCell(song.get(), 0, 1, 0, C4 + 12, 1, 0, 0x0e, 0xd0);
    play(6, [] { return 0; });
    Voice* voice = ch().voice;
    EXPECT_EQ(perTick(song.get(), 6, [&] { return ch().period; }), (Ticks{4608, 4608, 4608, 4608, 4608, 4608}));
    EXPECT_EQ(ch().voice, voice);  // ED0: the new note never sounds in its row

    setCell(song.get(), 0, 1, 0, C4 + 12, 1, 0, 0x0e, 0xd2);
    play(6, [] { return 0; });
    voice = ch().voice;
    EXPECT_EQ(perTick(song.get(), 4, [&] { return ch().period; }), (Ticks{4608, 4608, 3840, 3840}));
    EXPECT_NE(ch().voice, voice);
}

TEST_F(EngineTest, TremoloHoldsItsPhaseOnTickZeroAndEndsWithItsRows) {
    // 748 on three rows: tick 0 of a continuing row plays the tremolo at the phase the row before
    // left it, the later ticks move on from there; the row after the effect has the plain volume.
    setCell(song.get(), 0, 0, 0, C4, 1, 0x30, 0x07, 0x48);
    setCell(song.get(), 0, 1, 0, 0, 0, 0, 0x07, 0x00);
    const Ticks deltas = play(14, [&] { return ch().volumeDelta; });
    EXPECT_EQ(deltas, (Ticks{0, 0, 12, 22, 29, 31, 29, 29, 22, 12, 0, -12, 0, 0}));
    EXPECT_EQ(ch().volume, 32);
}

TEST_F(EngineTest, KeyOff) {
    setCell(song.get(), 0, 0, 0, C4, 1);
    setCell(song.get(), 0, 1, 0, kNoteKeyOff);
    // Without a volume envelope a released note is silent at once.
    const Ticks volumes = play(8, [&] { return ch().voice->volume; });
    EXPECT_EQ(volumes[5], kGainOne);
    EXPECT_EQ(volumes[6], 0);
    // With the envelope and no fade-out it goes on past the sustain point and never fades.
    Instrument& ins = instrumentAt(song.get(), 1);
    ins.volumePointCount = 3;
    ins.volumePoints[0] = {0, 64};
    ins.volumePoints[1] = {2, 32};
    ins.volumePoints[2] = {4, 16};
    ins.volumeType = 3;
    ins.volumeSustain = 1;
    const Ticks env = play(12, [&] { return ch().envVolume; });
    EXPECT_EQ(env, (Ticks{64, 48, 32, 32, 32, 32, 32, 24, 16, 16, 16, 16}));
    EXPECT_EQ(ch().fadeVolume, 65536);
    // With a fade-out the level falls every tick after the release.
    ins.fadeout = 4096;
    play(9, [] { return 0; });
    EXPECT_EQ(ch().fadeVolume, 65536 - 3 * 4096);
}

TEST_F(EngineTest, EnvelopePosition) {
    Instrument& ins = instrumentAt(song.get(), 1);
    ins.volumePointCount = 3;
    ins.volumePoints[0] = {0, 64};
    ins.volumePoints[1] = {10, 32};
    ins.volumePoints[2] = {20, 0};
    ins.volumeType = 1;
    // L05 puts the envelope at position 5 and its step of tick 0 takes it to 6; it then reaches the
    // point at 10 on tick 4 and turns there, one value per tick.
    setCell(song.get(), 0, 0, 0, C4, 1, 0, 21, 0x05);
    EXPECT_EQ(play(7, [&] { return ch().envVolume; }), (Ticks{44, 41, 38, 35, 32, 28, 25}));
    // L10 lands on the point itself.
    setCell(song.get(), 0, 0, 0, C4, 1, 0, 21, 0x0a);
    EXPECT_EQ(play(2, [&] { return ch().envVolume; }), (Ticks{28, 25}));
    setCell(song.get(), 0, 0, 0, C4, 1, 0, 21, 0x25);
    play(1, [] { return 0; });
    EXPECT_EQ(ch().envVolume, 0);
    EXPECT_EQ(ch().volEnvDone, 1);
}

TEST_F(EngineTest, RetriggerVolumeTable) {
    const std::int32_t expected[16] = {32, 31, 30, 28, 24, 16, 21, 16, 32, 33, 34, 36, 40, 48, 48, 64};
    for (std::uint8_t x = 0; x < 16; ++x) {
        setCell(song.get(), 0, 0, 0, C4, 1, 0x30, 27, static_cast<std::uint8_t>(x << 4 | 1));
        const Ticks volumes = play(2, [&] { return ch().volume; });
        EXPECT_EQ(volumes[1], expected[x]) << "R" << int(x) << "1";
    }
}

TEST_F(EngineTest, VolumeColumnSlidesActOnTheLaterTicks) {
    setCell(song.get(), 0, 0, 0, C4, 1, 0x62);
    EXPECT_EQ(play(6, [&] { return ch().volume; }), (Ticks{64, 62, 60, 58, 56, 54}));
    setCell(song.get(), 0, 0, 0, C4, 1, 0xd4);  // panning slide left
    EXPECT_EQ(play(3, [&] { return ch().panning; }), (Ticks{128, 124, 120}));
    setCell(song.get(), 0, 0, 0, C4, 1, 0x82);  // fine: tick 0 only
    EXPECT_EQ(play(3, [&] { return ch().volume; }), (Ticks{62, 62, 62}));
}

TEST_F(EngineTest, SampleOffsetBelongsToTheNoteOfItsRow) {
    setCell(song.get(), 0, 0, 0, C4, 1);
    setCell(song.get(), 0, 1, 0, C4, 1, 0, 0x09, 0x02);  // 512: within the loop
    setCell(song.get(), 0, 2, 0, 0, 0, 0, 0x09, 0x03);   // no note: nothing is armed
    setCell(song.get(), 0, 3, 0, C4, 1);                 // a plain note starts at 0
    setCell(song.get(), 0, 4, 0, C4, 1, 0, 0x09, 0x04);  // 1024: past the loop end at 1000
    play(6, [] { return 0; });
    tickSong(song.get());
    EXPECT_EQ(ch().voice->position, 512);
    for (int i = 0; i < 5; ++i) tickSong(song.get());
    Voice* before = ch().voice;
    before->position = 700;
    tickSong(song.get());
    EXPECT_EQ(ch().voice, before);  // the bare 9xx neither restarts nor retriggers
    EXPECT_EQ(ch().voice->position, 700);
    for (int i = 0; i < 6; ++i) tickSong(song.get());
    EXPECT_EQ(ch().voice->position, 0);
    EXPECT_NE(ch().voice->sample, nullptr);
    for (int i = 0; i < 5; ++i) tickSong(song.get());
    Voice* old = ch().voice;
    tickSong(song.get());
    // Past the end the new note starts silent, and the note that sounded fades out as for any new note.
    EXPECT_NE(ch().voice, old);
    EXPECT_EQ(ch().voice->sample, nullptr);
    EXPECT_NE(old->sample, nullptr);
    EXPECT_EQ(old->targetLeft + old->targetRight, 0);
}

TEST_F(EngineTest, SetFinetuneActsOnTheNoteOfItsRow) {
    // E5x sets the finetune (x - 8) x 16 for the note on its own row; the next note has the
    // sample's finetune again.
    struct Case {
        std::uint8_t param;
        std::int32_t period;
    };
    for (const Case& c : {Case{0x58, 4608}, Case{0x5c, 4608 - 32}, Case{0x50, 4608 + 64}, Case{0x5f, 4608 - 56}}) {
        setCell(song.get(), 0, 0, 0, C4, 1, 0, 0x0e, c.param);
        setCell(song.get(), 0, 1, 0, C4, 1);
        const Ticks periods = play(7, [&] { return ch().period; });
        EXPECT_EQ(periods[0], c.period) << std::hex << int(c.param);
        EXPECT_EQ(periods[6], 4608) << std::hex << int(c.param);
        EXPECT_EQ(instrumentAt(song.get(), 1).samples[0]->finetune, 0);
    }
}

TEST_F(EngineTest, VolumeColumnTonePortamentoGlidesToTheNote) {
    setCell(song.get(), 0, 0, 0, C4, 1);
    setCell(song.get(), 0, 1, 0, C4 + 2, 1, 0xf1);  // speed 16: 64 per tick
    play(6, [] { return 0; });
    Voice* voice = ch().voice;
    const Ticks periods = perTick(song.get(), 4, [&] { return ch().period; });
    EXPECT_EQ(periods, (Ticks{4608, 4544, 4480, 4480}));
    EXPECT_EQ(ch().voice, voice);  // not retriggered
    EXPECT_EQ(ch().portaTarget, 4480);
}

TEST_F(EngineTest, SetVolumeIsLimitedToFullVolume) {
    for (std::uint8_t param : {0x40, 0x41, 0x7f, 0xff}) {
        setCell(song.get(), 0, 0, 0, C4, 1, 0, 0x0c, param);
        play(1, [] { return 0; });
        EXPECT_EQ(ch().volume, 64) << int(param);
        EXPECT_EQ(ch().voice->volume, kGainOne) << int(param);
    }
}

TEST_F(EngineTest, GlobalVolumeReachesEveryChannelOnItsTick) {
    // Channel 0 plays a note without effects; channel 1 sets and slides the global volume. Channel 0
    // runs first in each tick, yet hears every change in the same tick.
    SongPtr s(smallSong(4, 4, true, 2));
    setCell(s.get(), 0, 0, 0, C4, 1);
    setCell(s.get(), 0, 1, 1, 0, 0, 0, 16, 0x20);  // G20
    setCell(s.get(), 0, 2, 1, 0, 0, 0, 17, 0x03);  // H03: down 3 per later tick
    setCell(s.get(), 0, 3, 1, 0, 0, 0, 17, 0x00);  // H00: the same again
    resetSongPlayback(s.get());
    const Ticks global = perTick(s.get(), 16, [&] { return s->globalVolume; });
    EXPECT_EQ(global, (Ticks{64, 64, 64, 64, 32, 32, 32, 32, 32, 29, 26, 23, 23, 20, 17, 14}));
    resetSongPlayback(s.get());
    const Ticks heard = perTick(s.get(), 16, [&] { return channels[0].voice->volume; });
    // In proportion to each global volume g.
    Ticks want;
    for (std::int32_t g : global) want.push_back(kGainOne / 64 * g);
    EXPECT_EQ(heard, want);
}

TEST_F(EngineTest, BreakOnTheLastOrderGoesToTheRestartPosition) {
    struct Case {
        const char* name;
        std::uint8_t effect, param;
        std::int16_t restart;
        Ticks positions;  // order x 10 + row per tick
    };
    const Case cases[] = {
        {"D00 on the last order", 0x0d, 0x00, 1, {0, 1, 10, 10, 10}},
        {"D01 on the last order", 0x0d, 0x01, 1, {0, 1, 10, 11, 10}},
        {"running off the end", 0, 0, 1, {0, 1, 10, 11, 10}},
        {"restart position past the end", 0x0d, 0x00, 5, {0, 1, 10, 0, 1}},
    };
    for (const Case& c : cases) {
        SongPtr s(smallSong(2, 1));
        addPattern(s.get(), 2);
        const std::uint8_t orders[] = {0, 1};
        setOrders(s.get(), orders, c.restart);
        setCell(s.get(), 1, 0, 0, 0, 0, 0, c.effect, c.param);
        resetSongPlayback(s.get());
        EXPECT_EQ(perTick(s.get(), 5, [&] { return s->orderPos * 10 + s->row; }), c.positions) << c.name;
    }
}

TEST_F(EngineTest, NotesTransposedOutOfRangeAreNotPlayed) {
    // Instrument 2's sample is moved by a relative note; a note that lands below C-0 or above B-9
    // is not played and the note before it sounds on.
    addInstrument(song.get());
    std::vector<std::int16_t> values(100, 1000);
    Sample* moved = addSample(song.get(), 2, values);
    struct Case {
        std::uint8_t note;
        std::int8_t relativeNote;
        bool played;
        std::int32_t realNote;
    };
    const Case cases[] = {
        {72, 48, true, 119}, {73, 48, false, 0}, {96, 127, false, 0}, {1, -1, false, 0}, {25, -24, true, 0}, {13, -48, false, 0},
    };
    for (const Case& c : cases) {
        moved->relativeNote = c.relativeNote;
        for (bool linear : {true, false}) {
            song->flags = linear ? 1 : 0;
            setCell(song.get(), 0, 0, 0, C4, 1);
            setCell(song.get(), 0, 1, 0, c.note, 2);
            play(6, [] { return 0; });
            const std::int32_t before = ch().period;
            Voice* voice = ch().voice;
            tickSong(song.get());
            const std::string name = std::to_string(c.note) + " " + std::to_string(c.relativeNote);
            if (c.played) {
                EXPECT_EQ(ch().realNote, c.realNote) << name;
                EXPECT_EQ(ch().period, linear ? 7680 - c.realNote * 64 : amigaPeriod(c.realNote, 0)) << name;
                EXPECT_NE(ch().voice, voice) << name;
            } else {
                EXPECT_EQ(ch().period, before) << name;
                EXPECT_EQ(ch().voice, voice) << name;
                EXPECT_EQ(ch().realNote, C4 - 1) << name;
            }
        }
    }
}

TEST_F(EngineTest, PatternDelayTremorAndRetriggerPerTick) {
    // EE2 at speed 3 holds row 0 for 3 + 6 ticks.
    SongPtr delayed(smallSong(4, 3));
    setCell(delayed.get(), 0, 0, 0, C4, 1, 0, 0x0e, 0xe2);
    resetSongPlayback(delayed.get());
    EXPECT_EQ(perTick(delayed.get(), 11, [&] { return delayed->row; }), (Ticks{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}));

    // T12: on for 2 ticks, off for 3, counted across rows.
    setCell(song.get(), 0, 0, 0, C4, 1, 0, 29, 0x12);
    setCell(song.get(), 0, 1, 0, 0, 0, 0, 29, 0x00);
    EXPECT_EQ(play(12, [&] { return ch().volumeDelta; }), (Ticks{0, 0, -64, -64, -64, 0, 0, -64, -64, -64, 0, 0}));

    // E92: the note starts again every second tick, each time on the other voice of the pair.
    setCell(song.get(), 0, 0, 0, C4, 1, 0, 0x0e, 0x92);
    setCell(song.get(), 0, 1, 0, 0, 0, 0, 0, 0);
    resetVoices();
    EXPECT_EQ(play(6, [&] { return ch().voice->index; }), (Ticks{0, 0, 32, 32, 0, 0}));
}

TEST_F(EngineTest, FineEffectsReuseTheirMemory) {
    // The first row gives a value, the second gives 0 and must repeat it; EA and EB share theirs.
    struct Case {
        const char* name;
        std::uint8_t effect0, param0, effect1, param1;
        bool period;  // the effect moves the period, otherwise the volume
        std::int32_t after0, after1;
    };
    const Case cases[] = {
        {"E1x", 0x0e, 0x13, 0x0e, 0x10, true, 4608 - 12, 4608 - 24},
        {"E2x", 0x0e, 0x23, 0x0e, 0x20, true, 4608 + 12, 4608 + 24},
        {"X1y", 33, 0x13, 33, 0x10, true, 4608 - 3, 4608 - 6},
        {"X2y", 33, 0x23, 33, 0x20, true, 4608 + 3, 4608 + 6},
        {"EAx then EBx", 0x0e, 0xa5, 0x0e, 0xb0, false, 37, 32},
        {"EBx then EAx", 0x0e, 0xb5, 0x0e, 0xa0, false, 27, 32},
    };
    for (const Case& c : cases) {
        setCell(song.get(), 0, 0, 0, C4, 1, 0x30, c.effect0, c.param0);
        setCell(song.get(), 0, 1, 0, 0, 0, 0, c.effect1, c.param1);
        const Ticks values = play(12, [&] { return c.period ? ch().period : ch().volume; });
        EXPECT_EQ(values[5], c.after0) << c.name;
        EXPECT_EQ(values[6], c.after1) << c.name;
        EXPECT_EQ(values[11], c.after1) << c.name;  // tick 0 only
    }
}


TEST_F(EngineTest, KeyOffEffectActsOnItsTick) {
    // K03 releases on tick 3; K00 on tick 0, where it keeps a note beside it from starting; a
    // parameter past the row's ticks never releases.
    setCell(song.get(), 0, 0, 0, C4, 1);
    setCell(song.get(), 0, 1, 0, 0, 0, 0, 20, 0x03);
    const Ticks k03 = play(12, [&] { return ch().voice->volume; });
    EXPECT_EQ(k03, (Ticks{kGainOne, kGainOne, kGainOne, kGainOne, kGainOne, kGainOne, kGainOne, kGainOne, kGainOne, 0, 0, 0}));
    setCell(song.get(), 0, 1, 0, C4 + 12, 1, 0, 20, 0x00);
    play(6, [] { return 0; });
    Voice* voice = ch().voice;
    tickSong(song.get());
    EXPECT_EQ(ch().voice, voice);  // not triggered
    EXPECT_EQ(ch().period, 4608);
    EXPECT_EQ(ch().keyOff, 1);
    setCell(song.get(), 0, 1, 0, 0, 0, 0, 20, 0x09);
    const Ticks k09 = play(12, [&] { return static_cast<std::int32_t>(ch().keyOff); });
    EXPECT_EQ(k09, Ticks(12, 0));
}

TEST_F(EngineTest, KeyOffWithoutEnvelopeLetsALaterVolumeSound) {
    // Without a volume envelope a key-off silences the note's volume; a volume column, an instrument
    // number or a later note's volume column makes the released note sound again.
    struct Case {
        const char* what;
        std::uint8_t instrument1, volume1;
        std::uint8_t note2, volume2;
        std::int32_t want1, want2;  // the voice's volume on rows 1 and 2
    };
    const Case cases[] = {
        {"key-off alone", 0, 0, 0, 0, 0, 0},
        {"key-off with a volume", 0, 0x30, 0, 0, kGainOne / 2, kGainOne / 2},
        {"key-off with the instrument", 1, 0, 0, 0, kGainOne, kGainOne},
        {"a later note with a volume", 0, 0, C4, 0x20, 0, kGainOne / 4},
    };
    for (const Case& c : cases) {
        setCell(song.get(), 0, 0, 0, C4, 1);
        setCell(song.get(), 0, 1, 0, kNoteKeyOff, c.instrument1, c.volume1);
        setCell(song.get(), 0, 2, 0, c.note2, 0, c.volume2);
        const Ticks volumes = play(18, [&] { return ch().voice->volume; });
        EXPECT_EQ(volumes[6], c.want1) << c.what;
        EXPECT_EQ(volumes[17], c.want2) << c.what;
        EXPECT_EQ(ch().keyOff, 1) << c.what << ": the note stays released";
    }
}

TEST_F(EngineTest, RetriggerWithoutANoteStartsOnTickZero) {
    setCell(song.get(), 0, 0, 0, C4, 1);
    setCell(song.get(), 0, 1, 0, 0, 0, 0, 0x0e, 0x90);
    setCell(song.get(), 0, 2, 0, 0, 0, 0, 0x0e, 0x93);
    resetVoices();
    const Ticks slots = play(18, [&] { return ch().voice->index; });
    // E90 starts the note again at row 1's tick 0; E93 on ticks 3 only, not on tick 0.
    EXPECT_EQ(slots, (Ticks{0, 0, 0, 0, 0, 0, 32, 32, 32, 32, 32, 32, 32, 32, 32, 0, 0, 0}));
}

TEST_F(EngineTest, InstrumentWithoutANoteRenewsTheSoundingSample) {
    addInstrument(song.get());
    std::vector<std::int16_t> values(100, 1000);
    addSample(song.get(), 2, values)->volume = 16;
    setCell(song.get(), 0, 0, 0, C4, 1, 0x30);
    setCell(song.get(), 0, 1, 0, 0, 2);   // the sounding sample's volume, 64
    setCell(song.get(), 0, 2, 0, C4, 0);  // the next note plays instrument 2's sample
    const Ticks volumes = play(13, [&] { return ch().volume; });
    EXPECT_EQ(volumes[0], 32);
    EXPECT_EQ(volumes[6], 64);
    EXPECT_EQ(volumes[12], 64);
    EXPECT_EQ(ch().voice->sample, instrumentAt(song.get(), 2).samples[0]);
}

TEST_F(EngineTest, EnvelopeStepsLoopsAndSinglePoints) {
    Instrument& ins = instrumentAt(song.get(), 1);
    struct Case {
        const char* what;
        std::vector<EnvelopePoint> points;
        std::uint8_t type, sustain, loopStart, loopEnd;
        Ticks want;  // envVolume per tick, key-off at tick 6
    };
    const Case cases[] = {
        {"a vertical step is taken at its tick", {{0, 64}, {2, 64}, {2, 16}, {4, 16}, {4, 48}, {20, 48}}, 1, 0, 0, 0,
         {64, 64, 16, 16, 48, 48, 48, 48}},
        {"a loop ending at the sustain point is left after the key-off", {{0, 64}, {2, 32}, {4, 64}, {8, 0}}, 7, 2, 0, 2,
         {64, 48, 32, 48, 64, 48, 32, 48, 64, 48, 32, 16, 0, 0}},
        {"one point holds its value, also after the key-off", {{0, 16}}, 1, 0, 0, 0, {16, 16, 16, 16, 16, 16, 16, 16}},
    };
    for (const Case& c : cases) {
        ins.volumePointCount = static_cast<std::uint8_t>(c.points.size());
        std::copy(c.points.begin(), c.points.end(), ins.volumePoints);
        ins.volumeType = c.type;
        ins.volumeSustain = c.sustain;
        ins.volumeLoopStart = c.loopStart;
        ins.volumeLoopEnd = c.loopEnd;
        setCell(song.get(), 0, 0, 0, C4, 1);
        setCell(song.get(), 0, 1, 0, kNoteKeyOff);
        const Ticks env = play(static_cast<int>(c.want.size()), [&] { return ch().envVolume; });
        EXPECT_EQ(env, c.want) << c.what;
        EXPECT_EQ(ch().voice->volume > 0, c.want.back() > 0) << c.what;
    }
}

TEST_F(EngineTest, VibratoLowersThePitchFirstInBothTables) {
    setCell(song.get(), 0, 0, 0, C4, 1, 0, 0x04, 0x48);
    EXPECT_EQ(play(4, [&] { return ch().periodDelta; }), (Ticks{0, 0, -24, -44}));
    SongPtr amiga(smallSong(16, 6, false));
    setCell(amiga.get(), 0, 0, 0, C4, 1, 0, 0x04, 0x48);
    resetSongPlayback(amiga.get());
    // With the Amiga table a larger period is a lower pitch.
    EXPECT_EQ(perTick(amiga.get(), 4, [&] { return ch().periodDelta; }), (Ticks{0, 0, 24, 44}));
}


TEST_F(EngineTest, AVoiceLeftToFadeOutStopsOnceSilent) {
    // A new note moves the channel to the twin voice; the old one ramps to silence and is then
    // stopped. A channel's own voice at volume 0 plays on (C00 then C40 must resume where it is).
    setCell(song.get(), 0, 0, 0, C4, 1);
    setCell(song.get(), 0, 1, 0, C4, 1, 0, 0x0c, 0x00);
    setCell(song.get(), 0, 2, 0, 0, 0, 0, 0x0c, 0x40);
    resetSongPlayback(song.get());
    std::vector<float> mix(2 * 882);
    auto tick = [&] {
        tickSong(song.get());
        mixVoices(mix.data(), 882);
    };
    for (int i = 0; i < 6; ++i) tick();
    Voice* first = ch().voice;
    tick();  // row 1: the new note, at volume 0
    Voice* second = ch().voice;
    ASSERT_NE(first, second);
    EXPECT_EQ(first->fadingOut, 1);
    EXPECT_NE(first->sample, nullptr);  // ramped to silence within these 882 frames...
    tick();
    EXPECT_EQ(first->sample, nullptr);  // ...and stopped at the next call
    for (int i = 0; i < 4; ++i) tick();
    const std::int32_t before = second->position;
    EXPECT_NE(second->sample, nullptr);
    tick();  // row 2: C40
    EXPECT_EQ(ch().voice, second);
    EXPECT_NE(second->sample, nullptr);
    EXPECT_GT(second->position, before);
}

}  // namespace
}  // namespace vandrix
