/*
 * Exercises the XM loader by building songs in memory, writing them with writeXm, patching bytes
 * at known offsets and loading them back through reload, loadBytes or createSong over a memory
 * file. Layout turns a written single-pattern, single-instrument song into byte offsets for its
 * packed pattern data, instrument header, first sample header and first sample data, so each case
 * can corrupt one field. The tests check that a written song reads back unchanged, how sample
 * headers and envelopes are normalised, loop fix-ups and unrolling, rejection with a reason
 * string, and how truncated files load as silence with a warning. Every song built here is
 * released, through SongPtr or releaseSong.
 */
#include <cstring>
#include <memory>

#include "music_fixture.h"

namespace vandrix {
namespace {

using test::loadBytes;
using test::reload;
using test::smallSong;
using SongPtr = std::unique_ptr<Song, test::SongDeleter>;

// Pattern 0's header starts here: the size stored at offset 60 (patched in RejectsWithAReason) is
// counted from that offset.
constexpr std::size_t kPatternsAt = 60 + 276;  // the writer's header size

// Little-endian, low byte first: 0x11223344 becomes 44 33 22 11; the caller keeps at + 3 inside
// the vector.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// A song with one 16-bit and one 8-bit sample, envelopes, and cells of every kind.
Song* richSong() {
    // Two channels, speed 5 and BPM 140, as the round-trip test expects, with no flags set.
    Song* song = newSong(2, 5, 140, false);
    addPattern(song, 4);
    addPattern(song, 2);
    // Three order entries with restart position 1 give songLength 3 and restartPosition 1 after
    // loading.
    const std::uint8_t orders[] = {1, 0, 1};
    setOrders(song, orders, 1);
    // Arguments are pattern, row, channel, note, instrument, then volume, effect and param.
    setCell(song, 0, 0, 0, 49, 1, 0x40, 0x0f, 0x03);
    setCell(song, 0, 1, 1, kNoteKeyOff);
    setCell(song, 0, 3, 0, 0, 0, 0, 0x0e, 0x62);
    setCell(song, 1, 1, 1, 12, 2, 0, 0, 0);
    addInstrument(song);
    addInstrument(song);
    // The loaded copy must fill every sample slot of this instrument with emptySample.
    addInstrument(song);  // no samples
    std::vector<std::int16_t> a(300);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::int16_t>(i * 97 - 14000);
    Sample* s16 = addSample(song, 1, a);
    // The loop covers values 20 to 219, so the ping-pong fix-up writes value 220.
    setSampleLoop(s16, kLoopPingPong, 20, 200);
    s16->finetune = -16;
    s16->relativeNote = 12;
    s16->panning = 40;
    std::vector<std::int16_t> b(64);
    // Each value is a multiple of 256, so its high byte alone holds it and the 8-bit copy
    // round-trips without loss.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::int16_t>((static_cast<int>(i) * 9 - 200) * 256);
    Sample* s8 = addSample(song, 2, b, 8);
    setSampleLoop(s8, kLoopForward, 0, 64);
    Instrument& ins = instrumentAt(song, 1);
    ins.volumePointCount = 3;
    ins.volumePoints[0] = {0, 64};
    ins.volumePoints[1] = {10, 32};
    ins.volumePoints[2] = {20, 0};
    ins.volumeType = 3;
    ins.volumeSustain = 1;
    ins.fadeout = 512;
    ins.vibratoType = 2;
    ins.vibratoDepth = 8;
    ins.vibratoRate = 4;
    ins.vibratoSweep = 3;
    return song;
}

TEST(LoaderTest, WrittenSongReadsBackTheSame) {
    SongPtr original(richSong());
    // A second, identical richSong is written and loaded, so the first one stays as the reference.
    SongPtr loaded(reload(richSong()));
    ASSERT_TRUE(loaded);
    const Song& a = *original;
    const Song& b = *loaded;
    EXPECT_EQ(b.channelCount, 2);
    EXPECT_EQ(b.songLength, 3);
    EXPECT_EQ(b.restartPosition, 1);
    EXPECT_EQ(b.defaultSpeed, 5);
    EXPECT_EQ(b.defaultBpm, 140);
    EXPECT_EQ(b.flags, 0);
    EXPECT_EQ(b.patternsUsed, 2);
    EXPECT_EQ(b.patternSlots, 2);
    EXPECT_EQ(b.instrumentCount, 3);
    EXPECT_EQ(b.initialGlobalVolume, 64);
    EXPECT_EQ(b.tickProc, &tickSong);
    for (int p = 0; p < 2; ++p) {
        ASSERT_EQ(b.patterns[p].rows, a.patterns[p].rows);
        // Two channels per row, so each pattern holds 2 * rows cells.
        EXPECT_EQ(std::memcmp(b.patterns[p].cells, a.patterns[p].cells, sizeof(Cell) * 2 * a.patterns[p].rows), 0) << p;
    }
    // Cells are row-major: row 1, channel 1 of a two-channel pattern is index 1 * 2 + 1 = 3.
    EXPECT_EQ(b.patterns[0].cells[3].note, kNoteKeyOff);
    const Sample& s16 = *b.instruments[0].samples[0];
    EXPECT_EQ(s16.length, 300u);
    EXPECT_EQ(s16.loopType, kLoopPingPong);
    EXPECT_EQ(s16.loopStart, 20u);
    EXPECT_EQ(s16.loopLength, 200u);
    EXPECT_EQ(s16.finetune, -16);
    EXPECT_EQ(s16.relativeNote, 12);
    EXPECT_EQ(s16.panning, 40);
    EXPECT_EQ(s16.bits, 16);
    // 301 values: the 300 stored ones plus the loop fix-up value after them.
    EXPECT_EQ(std::memcmp(s16.data, a.instruments[0].samples[0]->data, 301 * 2), 0);
    // Ping-pong fix-up: the value after the loop end (20 + 200) repeats the loop's last value.
    EXPECT_EQ(s16.data[220], s16.data[219]);  // ping-pong fix-up
    const Sample& s8 = *b.instruments[1].samples[0];
    // Eight-bit data is widened to 16 bits on load.
    EXPECT_EQ(s8.bits, 16);  // widened
    EXPECT_EQ(s8.loopType, kLoopForward);
    EXPECT_EQ(std::memcmp(s8.data, a.instruments[1].samples[0]->data, 64 * 2), 0);
    // Forward fix-up: the value after the loop end repeats the loop's first value, and the padding
    // after it is zero.
    EXPECT_EQ(s8.data[64], s8.data[0]);  // forward fix-up
    for (int i = 65; i < 72; ++i) EXPECT_EQ(s8.data[i], 0);
    const Instrument& ins = b.instruments[0];
    EXPECT_EQ(ins.sampleCount, 1);
    // Slots past sampleCount point at the shared emptySample, never at null.
    EXPECT_EQ(ins.samples[1], &emptySample);
    EXPECT_EQ(ins.volumePointCount, 3);
    EXPECT_EQ(ins.volumePoints[1].x, 10);
    EXPECT_EQ(ins.volumePoints[1].y, 32);
    EXPECT_EQ(ins.volumeType, 3);
    EXPECT_EQ(ins.fadeout, 512);
    EXPECT_EQ(ins.vibratoSweep, 3);
    EXPECT_EQ(b.instruments[2].sampleCount, 0);
    for (Sample* slot : b.instruments[2].samples) EXPECT_EQ(slot, &emptySample);
}

// The byte offsets of the single-pattern, single-instrument song that these cases patch.
struct Layout {
    std::vector<std::uint8_t> bytes;
    std::size_t packed;        // first byte of pattern 0's packed data
    std::size_t instrument;    // first byte of instrument 1
    std::size_t sampleHeader;  // first byte of its first sample header
    std::size_t sampleData;
};

// Writes the song and releases it, so callers must not use the song afterwards.
Layout layout(Song* song) {
    Layout l;
    l.bytes = writeXm(*song, "patch");
    releaseSong(song);
    l.packed = kPatternsAt + 9;
    // The 9-byte pattern header holds the packed data size at bytes 7 and 8.
    const std::size_t packedSize = l.bytes[kPatternsAt + 7] | (l.bytes[kPatternsAt + 8] << 8);
    l.instrument = l.packed + packedSize;
    // Offsets 263 and 40 are this writer's instrument and sample header sizes.
    l.sampleHeader = l.instrument + 263;
    // Right only for an instrument with one sample: sample headers come before all data, so with
    // two samples the data starts 80 bytes after the first header.
    l.sampleData = l.sampleHeader + 40;
    return l;
}

TEST(LoaderTest, CellBytes) {
    Song* song = smallSong(2);
    // With all five fields present the writer stores the cell unpacked, so the byte at packed is
    // its note.
    setCell(song, 0, 0, 0, 10, 1, 0x20, 0x0c, 0x30);  // all five fields: written unpacked
    // Instrument 200 is in the range the loader reads as no instrument.
    setCell(song, 0, 1, 0, kNoteKeyOff, 200);        // key off is written as 97
    Layout l = layout(song);
    l.bytes[l.packed] = 0;  // an unpacked cell whose note byte is 0
    SongPtr loaded(loadBytes(l.bytes));
    ASSERT_TRUE(loaded);
    const Cell& c0 = loaded->patterns[0].cells[0];
    EXPECT_EQ(c0.note, 0);
    EXPECT_EQ(c0.instrument, 1);
    EXPECT_EQ(c0.volume, 0x20);
    EXPECT_EQ(c0.effect, 0x0c);
    EXPECT_EQ(c0.param, 0x30);
    const Cell& c1 = loaded->patterns[0].cells[1];
    EXPECT_EQ(c1.note, kNoteKeyOff);
    EXPECT_EQ(c1.instrument, 0);  // 129 ... 255 are no instrument
}

TEST(LoaderTest, SampleHeaderRules) {
    struct Case {
        const char* name;
        std::uint32_t length, loopStart, loopLength;
        std::uint8_t type;
        std::uint32_t wantLength, wantStart, wantLoopLength;
        std::uint8_t wantType;
    };
    // Lengths are in bytes; a 16-bit sample halves them: 1001, 201 and 601 give 500, 100 and 300.
    // Without a loop, loopStart becomes 0 and loopLength the whole length. In the cut case 800 / 2
    // = 400 and the loop is shortened to 500 - 400 = 100.
    const Case cases[] = {
        {"16-bit odd byte count", 1001, 201, 601, 0x11, 500, 100, 300, kLoopForward},
        {"both loop bits", 1000, 0, 400, 0x13, 500, 0, 200, kLoopPingPong},
        {"zero loop length", 1000, 100, 0, 0x11, 500, 0, 500, kLoopNone},
        {"no loop ignores loop fields", 1000, 100, 200, 0x10, 500, 0, 500, kLoopNone},
        {"loop past the end is cut", 1000, 800, 600, 0x11, 500, 400, 100, kLoopForward},
        {"loop start past the end", 1000, 1200, 60, 0x11, 500, 0, 500, kLoopNone},
    };
    for (const Case& c : cases) {
        // 500 values, so an unpatched header would state 1000 bytes.
        const std::vector<std::int16_t> values(500, 7);
        Song* song = newSong(1);
        addPattern(song, 1);
        const std::uint8_t orders[] = {0};
        setOrders(song, orders);
        addInstrument(song);
        addSample(song, 1, values);
        Layout l = layout(song);
        // Length, loop start and loop length are 32-bit fields at 0, 4 and 8; byte 14 is the type.
        put32(l.bytes, l.sampleHeader, c.length);
        put32(l.bytes, l.sampleHeader + 4, c.loopStart);
        put32(l.bytes, l.sampleHeader + 8, c.loopLength);
        l.bytes[l.sampleHeader + 14] = c.type;
        SongPtr loaded(loadBytes(l.bytes));
        ASSERT_TRUE(loaded) << c.name;
        const Sample& s = *loaded->instruments[0].samples[0];
        EXPECT_EQ(s.length, c.wantLength) << c.name;
        EXPECT_EQ(s.loopStart, c.wantStart) << c.name;
        EXPECT_EQ(s.loopLength, c.wantLoopLength) << c.name;
        EXPECT_EQ(s.loopType, c.wantType) << c.name;
    }
}

TEST(LoaderTest, EightBitDeltas) {
    Song* song = newSong(1);
    addPattern(song, 1);
    const std::uint8_t orders[] = {0};
    setOrders(song, orders);
    addInstrument(song);
    const std::int16_t values[] = {0x1000, 0x0000, -0x8000, 0x7f00};
    addSample(song, 1, values, 8);
    Layout l = layout(song);
    // Eight-bit data is stored as deltas of the high bytes: 0x10, then 0x00 - 0x10 = 0xf0.
    EXPECT_EQ(l.bytes[l.sampleData], 0x10);
    EXPECT_EQ(l.bytes[l.sampleData + 1], 0xf0);
    SongPtr loaded(loadBytes(l.bytes));
    ASSERT_TRUE(loaded);
    const Sample& s = *loaded->instruments[0].samples[0];
    EXPECT_EQ(s.data[0], 0x1000);
    EXPECT_EQ(s.data[1], 0x0000);
    EXPECT_EQ(s.data[2], -0x8000);
    EXPECT_EQ(s.data[3], 0x7f00);
    // The sample has no loop, so the value after its end is zero.
    EXPECT_EQ(s.data[4], 0);
}

TEST(LoaderTest, OrdersBeyondStoredPatternsGetEmptyPatterns) {
    Song* song = smallSong(8);
    const std::uint8_t orders[] = {0, 0};
    setOrders(song, orders);
    std::vector<std::uint8_t> bytes = writeXm(*song, "x");
    releaseSong(song);
    // The order table starts at 80; pointing entry 1 at pattern 5 makes the loader add empty
    // 64-row patterns 1 to 5.
    bytes[80 + 1] = 5;
    SongPtr loaded(loadBytes(bytes));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->patternsUsed, 6);
    EXPECT_EQ(loaded->patternSlots, 6);
    EXPECT_EQ(loaded->patterns[5].rows, 64);
    EXPECT_EQ(loaded->patterns[5].cells[63].note, 0);
    // Pattern 3 lies between the stored pattern and the ordered one and is filled the same way.
    EXPECT_EQ(loaded->patterns[3].rows, 64);
}

TEST(LoaderTest, EnvelopesAreMadeSafe) {
    Song* song = smallSong(1);
    Instrument& ins = instrumentAt(song, 1);
    ins.volumePointCount = 0;
    ins.volumeType = 7;
    ins.panningPointCount = 20;  // more than the 12 points stored
    ins.panningType = 7;
    ins.panningLoopStart = 3;
    ins.panningLoopEnd = 15;
    ins.panningSustain = 30;
    ins.panningPoints[0] = {5, 200};
    ins.panningPoints[1] = {2, 10};
    SongPtr loaded(reload(song));
    ASSERT_TRUE(loaded);
    const Instrument& b = loaded->instruments[0];
    // Without points the type is turned off whatever bits were set.
    EXPECT_EQ(b.volumeType, 0);  // no points: off
    EXPECT_EQ(b.panningPointCount, 12);
    // The count is clamped to 12, so sustain point 30 and loop end 15 fall outside it and only the
    // on bit is kept.
    EXPECT_EQ(b.panningType, 1);  // sustain and loop point beyond the points: off
    // Point values are clamped to 64, and a point's x is raised to the one before it, here from 2
    // to 5.
    EXPECT_EQ(b.panningPoints[0].y, 64);
    EXPECT_EQ(b.panningPoints[1].x, 5);
}

TEST(LoaderTest, OnePointVolumeEnvelopeStaysOn) {
    // A volume envelope of one point holds that point's value; a panning envelope needs two.
    Song* song = smallSong(1);
    Instrument& ins = instrumentAt(song, 1);
    ins.volumePointCount = 1;
    ins.volumePoints[0] = {0, 16};
    ins.volumeType = 3;  // on, with a sustain point beyond the points
    ins.volumeSustain = 2;
    ins.panningPointCount = 1;
    ins.panningType = 1;
    SongPtr loaded(reload(song));
    ASSERT_TRUE(loaded);
    // The sustain bit is dropped because point 2 does not exist; the envelope itself stays on.
    EXPECT_EQ(loaded->instruments[0].volumeType, 1);
    EXPECT_EQ(loaded->instruments[0].panningType, 0);
}

TEST(LoaderTest, ShortForwardLoopsAreUnrolledForTheMixer) {
    // smallSong's sample loops 900 values from 100: the mixer gets the values before the loop, the
    // loop five times (4500 values), the loop's first value after it; the song's own data is kept.
    SongPtr loaded(reload(smallSong(1)));
    ASSERT_TRUE(loaded);
    const Sample& s = *loaded->instruments[0].samples[0];
    ASSERT_NE(s.unrolledData, nullptr);
    EXPECT_EQ(s.unrolledLoopLength, 4500u);
    EXPECT_EQ(s.loopLength, 900u);
    for (std::uint32_t i = 0; i < 100 + 4500; ++i) {
        // Index 100 + k maps into the loop at 100 + k % 900, e.g. index 1000 reads value 100.
        const std::uint32_t from = i < 100 ? i : 100 + (i - 100) % 900;
        ASSERT_EQ(s.unrolledData[i], s.data[from]) << i;
    }
    // Index 100 + 4500 = 4600 is the first value after the unrolled loops.
    EXPECT_EQ(s.unrolledData[4600], s.data[100]);
}

TEST(LoaderTest, ZeroRowPatternPlaysAsEmptyPattern) {
    Song* song = smallSong(4);
    std::vector<std::uint8_t> bytes = writeXm(*song, "x");
    releaseSong(song);
    // The row count sits at bytes 5 and 6 of the pattern header; zero is read as 64 rows.
    put16(bytes, kPatternsAt + 5, 0);
    SongPtr loaded(loadBytes(bytes));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->patterns[0].rows, 64);
}

TEST(LoaderTest, RejectsWithAReason) {
    struct Case {
        const char* name;
        void (*patch)(Layout&);
        const char* reason;
    };
    // Song header fields: song length at 64, channels at 68, patterns at 70, instruments at 72,
    // BPM at 78; the instrument's sample count is at 27 from its header.
    const Case cases[] = {
        {"signature", [](Layout& l) { l.bytes[3] = 'X'; }, "signature"},
        {"33 channels", [](Layout& l) { put16(l.bytes, 68, 33); }, "channel count 33"},
        {"0 channels", [](Layout& l) { put16(l.bytes, 68, 0); }, "channel count 0"},
        {"song length 0", [](Layout& l) { put16(l.bytes, 64, 0); }, "song length"},
        {"song length 300", [](Layout& l) { put16(l.bytes, 64, 300); }, "song length"},
        {"257 patterns", [](Layout& l) { put16(l.bytes, 70, 257); }, "too many patterns"},
        {"BPM 0", [](Layout& l) { put16(l.bytes, 78, 0); }, "BPM"},
        {"header size past end", [](Layout& l) { put32(l.bytes, 60, 0x7ffffff0); }, "truncated"},
        {"2000 rows", [](Layout& l) { put16(l.bytes, kPatternsAt + 5, 2000); }, "rows"},
        {"17 samples", [](Layout& l) { put16(l.bytes, l.instrument + 27, 17); }, "(at most 16)"},
        {"129 instruments", [](Layout& l) { put16(l.bytes, 72, 129); }, "instrument count"},
        {"cut in the header", [](Layout& l) { l.bytes.resize(200); }, "truncated"},
    };
    for (const Case& c : cases) {
        Song* song = smallSong(4);
        setCell(song, 0, 0, 0, 49, 1);
        Layout l = layout(song);
        c.patch(l);
        std::string error;
        Song* loaded = loadBytes(l.bytes, &error);
        EXPECT_EQ(loaded, nullptr) << c.name;
        // Runs even when a case wrongly loads, so that song is released too.
        releaseSong(loaded);
        // The error text need only contain the reason, not equal it.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

// A file that ends after its song header plays what it holds; what is missing is silence, and the
// warning names the first part that was cut.
TEST(LoaderTest, TruncatedFilePlaysWhatItHolds) {
    struct Case {
        const char* name;
        void (*patch)(Layout&);
        const char* missing;
        std::uint32_t sampleLength;  // of instrument 1's sample; 0 when the instrument has none
        bool noteInPattern;
    };
    // Cutting one byte off 2000 bytes of 16-bit data leaves 999 whole values; a huge stated length
    // keeps the 1000 values actually present.
    const Case cases[] = {
        {"cut in a pattern", [](Layout& l) { l.bytes.resize(l.packed + 1); }, "pattern 0 data", 0, false},
        {"cut in an instrument", [](Layout& l) { l.bytes.resize(l.instrument + 100); }, "instrument 1 header", 0, true},
        {"cut in a sample header", [](Layout& l) { l.bytes.resize(l.sampleHeader + 10); }, "instrument 1 sample 1 header", 0, true},
        {"cut in sample data", [](Layout& l) { l.bytes.resize(l.bytes.size() - 1); }, "instrument 1 sample 1 data", 999, true},
        {"huge sample", [](Layout& l) { put32(l.bytes, l.sampleHeader, 0xfffffff0u); }, "instrument 1 sample 1 data", 1000, true},
    };
    for (const Case& c : cases) {
        Song* song = smallSong(4);
        setCell(song, 0, 0, 0, 49, 1);
        Layout l = layout(song);
        c.patch(l);
        std::string error, warning;
        // createSong reads the named file from this memory buffer; the source is cleared right
        // after loading.
        useMemoryFile(l.bytes.data(), static_cast<std::int32_t>(l.bytes.size()));
        SongPtr loaded(createSong("module", &error, &warning));
        setMemoryFileSource(nullptr, 0);
        ASSERT_TRUE(loaded) << c.name << ": " << error;
        EXPECT_EQ(warning, std::string("truncated file (") + c.missing + " and all after it missing); played as silence") << c.name;
        EXPECT_EQ(loaded->patterns[0].rows, 4) << c.name;
        EXPECT_EQ(loaded->patterns[0].cells[0].note, c.noteInPattern ? 49 : 0) << c.name;
        const Instrument& ins = loaded->instruments[0];
        // keymap picks the sample that note index 48 plays.
        const Sample& sample = *ins.samples[ins.keymap[48]];
        EXPECT_EQ(sample.length, c.sampleLength) << c.name;
        // The loop is clipped to fit whatever length was kept.
        EXPECT_LE(static_cast<std::uint64_t>(sample.loopStart) + sample.loopLength, sample.length) << c.name;
        if (sample.length > 0) {
            // The values that are there are decoded as usual; the loop fix-up reads only them.
            EXPECT_EQ(sample.data[5], (5 % 100) * 300 - 15000) << c.name;
            EXPECT_EQ(sample.data[sample.length], sample.data[sample.loopStart]) << c.name;
        }
    }
    // A whole file gives no warning.
    Song* song = smallSong(4);
    const std::vector<std::uint8_t> bytes = writeXm(*song, "whole");
    releaseSong(song);
    std::string warning;
    useMemoryFile(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    // The error pointer may be null when only the warning is wanted.
    SongPtr whole(createSong("module", nullptr, &warning));
    setMemoryFileSource(nullptr, 0);
    ASSERT_TRUE(whole);
    EXPECT_EQ(warning, "");
}

// A 16-bit sample stored with an odd number of bytes: its last byte belongs to no value, and the
// next sample's data starts after it.
TEST(LoaderTest, OddByteLengthOfA16BitSampleKeepsTheNextSampleAligned) {
    Song* song = smallSong(4);
    std::vector<std::int16_t> second(40);
    for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<std::int16_t>(1000 + 37 * i);
    addSample(song, 1, second);
    Layout l = layout(song);
    // Sample 1 (1000 values, 2000 bytes) gets a stated length of 2001 and one extra byte of data.
    const std::size_t header1 = l.sampleHeader;
    put32(l.bytes, header1, 2001);
    // Both 40-byte sample headers come before sample 1's data.
    const std::size_t data1 = header1 + 2 * 40;
    // The extra byte goes after sample 1's 2000 bytes, just before sample 2's data.
    l.bytes.insert(l.bytes.begin() + static_cast<std::ptrdiff_t>(data1 + 2000), 0x5a);
    SongPtr loaded(loadBytes(l.bytes));
    ASSERT_TRUE(loaded);
    const Instrument& ins = loaded->instruments[0];
    ASSERT_EQ(ins.sampleCount, 2);
    EXPECT_EQ(ins.samples[0]->length, 1000u);
    ASSERT_EQ(ins.samples[1]->length, 40u);
    for (std::size_t i = 0; i < second.size(); ++i) EXPECT_EQ(ins.samples[1]->data[i], second[i]) << i;
}

TEST(LoaderTest, CreateSongWithoutAFileReturnsNull) {
    // With no file callbacks createSong has nothing to open, and freeSong on null reports false.
    setSongFileCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(createSong("module"), nullptr);
    EXPECT_FALSE(freeSong(nullptr));
}

}  // namespace
}  // namespace vandrix
