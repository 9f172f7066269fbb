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
    EXPECT_EQ(song->speed, 0);
    // Speed 0: every tick starts a row.
    const Ticks rows = perTick(song.get(), 3, [&] { return song->row; });
    EXPECT_EQ(rows, (Ticks{3, 4, 5}));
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
    setCell(song.get(), 0, 0, 0, C4, 1, 0, 0x0e, 0xc0);
    EXPECT_EQ(play(6, [&] { return ch().volume; }), (Ticks{64, 64, 64, 64, 64, 64}));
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

TEST_F(EngineTest, TremoloOffsetStaysInTheVolume) {
    setCell(song.get(), 0, 0, 0, C4, 1, 0x30, 0x07, 0x48);
    const Ticks deltas = play(6, [&] { return ch().volumeDelta; });
    EXPECT_EQ(deltas, (Ticks{0, 0, 12, 22, 29, 31}));
    tickSong(song.get());
    EXPECT_EQ(ch().volume, 32 + 31);
}

TEST_F(EngineTest, SampleOffset) {
    setCell(song.get(), 0, 0, 0, C4, 1);
    setCell(song.get(), 0, 1, 0, C4, 1, 0, 0x09, 0x02);  // 512: within the loop
    setCell(song.get(), 0, 2, 0, C4, 1, 0, 0x09, 0x04);  // 1024: past the loop end at 1000
    play(6, [] { return 0; });
    tickSong(song.get());
    EXPECT_EQ(ch().voice->position, 512);
    for (int i = 0; i < 5; ++i) tickSong(song.get());
    Voice* voice = ch().voice;
    voice->position = 700;
    tickSong(song.get());
    EXPECT_EQ(ch().voice, voice);  // no new note: the sounding one restarts
    EXPECT_EQ(voice->position, 0);
}

TEST_F(EngineTest, FinetuneChangeStaysWithTheSample) {
    setCell(song.get(), 0, 0, 0, C4, 1, 0, 0x0e, 0x58);
    setCell(song.get(), 0, 1, 0, C4, 1);
    setCell(song.get(), 0, 2, 0, C4, 1);
    const Ticks periods = play(18, [&] { return ch().period; });
    EXPECT_EQ(periods[0], 4608);
    EXPECT_EQ(periods[6], 4604);
    EXPECT_EQ(periods[12], 4604);
    EXPECT_EQ(instrumentAt(song.get(), 1).samples[0]->finetune, 8);
    EXPECT_EQ(emptySample.finetune, 0);
}

TEST_F(EngineTest, KeyOff) {
    setCell(song.get(), 0, 0, 0, C4, 1);
    setCell(song.get(), 0, 1, 0, kNoteKeyOff);
    // Without a volume envelope a released note is silent at once.
    const Ticks volumes = play(8, [&] { return ch().voice->volume; });
    EXPECT_EQ(volumes[5], 127);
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
    setCell(song.get(), 0, 0, 0, C4, 1, 0, 21, 0x05);
    play(1, [] { return 0; });
    EXPECT_EQ(ch().envVolume, 48);
    EXPECT_EQ(ch().volEnvTick, 5);
    EXPECT_EQ(ch().volEnvIndex, 1);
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

TEST_F(EngineTest, VolumeColumnSlidesActOnEveryTick) {
    setCell(song.get(), 0, 0, 0, C4, 1, 0x62);
    EXPECT_EQ(play(6, [&] { return ch().volume; }), (Ticks{62, 60, 58, 56, 54, 52}));
    setCell(song.get(), 0, 0, 0, C4, 1, 0x82);  // fine: tick 0 only
    EXPECT_EQ(play(3, [&] { return ch().volume; }), (Ticks{62, 62, 62}));
}

TEST_F(EngineTest, GlobalVolume) {
    setCell(song.get(), 0, 0, 0, C4, 1, 0, 16, 0x20);
    setCell(song.get(), 0, 1, 0, 0, 0, 0, 17, 0x04);
    const Ticks global = play(8, [&] { return song->globalVolume; });
    EXPECT_EQ(global, (Ticks{32, 32, 32, 32, 32, 32, 32, 28}));
    EXPECT_EQ(ch().voice->volume, 127 / 2);
}

}  // namespace
}  // namespace vandrix
