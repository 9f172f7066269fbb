// The demo's song: the embedded XM, played the way the demo plays it (musicStart, the virtual wave
// device moved on block by block, one feeder pass after each move, the clock read as the driver
// reads it), and the tool that makes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "data/song_module.h"
#include "music/output.h"
#include "music/song.h"
#include "music/songfile.h"
#include "music/wav_writer.h"
#include "build_song.h"
#include "score.h"
#include "timeline.h"
#include "xm_writer.h"
#include "fft.h"

namespace vandrix {
namespace {

using testing::fft;

constexpr int kRate = 44100;

// Order positions where the sections begin in song.score's order list, and the demo times (ms) the
// scene and the captions are cut on. They are measured from the song's onsets and must not move.
struct SectionMark {
    const char* name;
    int orderPosition;
    int demoMs;
};
constexpr SectionMark kSections[] = {
    {"verse", 2, 8990},    {"breakdown", 12, 75910}, {"B minor", 14, 89300}, {"build", 25, 154960},
    {"climax", 28, 175040}, {"hit", 31, 195120},      {"outro", 32, 197940}, {"final chord", 36, 219690},
};
constexpr int kOutroOrder = 32;

// One row at speed 6 and 136 BPM (6 ticks of 810 frames) in demo time, which runs slower than the
// sound: 884 frames of sound advance the clock by 19.02 ms on average instead of 20.045 ms.
constexpr double kRowDemoMs = 6 * 810 * 1000.0 / kRate * (19.02 / 20.045);

double dbfs(double rms) { return 20.0 * std::log10(rms / 32768.0 + 1e-12); }

// What one playthrough of the embedded song sounded like, with the demo clock alongside.
struct Playthrough {
    std::vector<std::int16_t> frames;  // interleaved left, right, as the device played them
    std::vector<int> clockMs;          // demo time while each block was heard (one per block)
    std::vector<int> orderAtBlock;     // order position stamped on each block heard
    bool started = false;
};

void collect(const std::int16_t* frames, std::uint32_t count, void* user) {
    auto* p = static_cast<Playthrough*>(user);
    p->frames.insert(p->frames.end(), frames, frames + 2 * count);
}

// Plays an XM module the way the demo plays it until the clock passes 226 s of demo time.
Playthrough play(const std::uint8_t* module, std::size_t size) {
    Playthrough r;
    r.started = musicStartWith(module, static_cast<std::int32_t>(size)) && outputDevice() == OutputDevice::manual;
    if (!r.started) {
        musicStop();
        return r;
    }
    const int start = musicClock();
    const auto block = static_cast<std::uint32_t>(audioOutput.blockLength);
    while (true) {
        advanceOutput(block, collect, &r);
        const int t = musicClock() - start;
        r.clockMs.push_back(t);
        r.orderAtBlock.push_back(audioOutput.blockStamps[audioOutput.playIndex.load()].orderPos.load());
        if (t > 226000) break;
    }
    musicStop();
    return r;
}

// The demo's own music, played once for all the tests that listen to it.
const Playthrough& playthrough() {
    static const Playthrough p = play(reinterpret_cast<const std::uint8_t*>(data::songModule), data::songModuleSize);
    return p;
}

// Index of the first frame heard at or after `ms` of demo time.
std::size_t frameAt(const Playthrough& p, int ms) {
    for (std::size_t b = 0; b < p.clockMs.size(); ++b) {
        if (p.clockMs[b] >= ms) return b * static_cast<std::size_t>(audioOutput.blockLength);
    }
    return p.frames.size() / 2;
}

// A named stretch of demo time (ms).
struct Stretch {
    const char* name;
    int from, to;
};

struct Levels {
    double rmsLeft = 0, rmsRight = 0, meanLeft = 0, meanRight = 0;
    int peak = 0;
};

Levels levels(const Playthrough& p, int fromMs, int toMs) {
    const std::size_t a = frameAt(p, fromMs), b = frameAt(p, toMs);
    Levels l;
    double sl = 0, sr = 0;
    for (std::size_t i = a; i < b; ++i) {
        const double left = p.frames[2 * i], right = p.frames[2 * i + 1];
        sl += left * left;
        sr += right * right;
        l.meanLeft += left;
        l.meanRight += right;
        l.peak = std::max({l.peak, std::abs(static_cast<int>(left)), std::abs(static_cast<int>(right))});
    }
    const double n = static_cast<double>(std::max<std::size_t>(b - a, 1));
    l.rmsLeft = std::sqrt(sl / n);
    l.rmsRight = std::sqrt(sr / n);
    l.meanLeft /= n;
    l.meanRight /= n;
    return l;
}

// ---- The stereo image and the spectrum ----

struct Image {
    double sideToMidDb = 0;  // energy of (L - R) / 2 against that of (L + R) / 2
    double correlation = 0;  // of the left and the right channel
    double lowShare = 0;     // share of the energy below 120 Hz
    double highShare = 0;    // above 2 kHz
    double presenceDb = 0;   // the 2-6 kHz band against the whole
};

// The stereo image and the band balance of a stretch of demo time, from Hann-windowed spectra of
// 4096 frames (both channels' power added).
Image image(const Playthrough& p, int fromMs, int toMs) {
    constexpr std::size_t n = 4096;
    const std::size_t a = frameAt(p, fromMs), b = frameAt(p, toMs);
    Image im;
    double mid = 0, side = 0, lr = 0, ll = 0, rr = 0;
    for (std::size_t i = a; i < b; ++i) {
        const double l = p.frames[2 * i], r = p.frames[2 * i + 1];
        mid += (l + r) * (l + r) / 4;
        side += (l - r) * (l - r) / 4;
        lr += l * r;
        ll += l * l;
        rr += r * r;
    }
    im.sideToMidDb = 10 * std::log10((side + 1e-9) / (mid + 1e-9));
    im.correlation = lr / std::sqrt(ll * rr + 1e-9);
    std::vector<double> power(n / 2, 0.0);
    std::vector<std::complex<double>> left(n), right(n);
    for (std::size_t at = a; at + n <= b; at += n) {
        for (std::size_t i = 0; i < n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / n);
            left[i] = p.frames[2 * (at + i)] * w;
            right[i] = p.frames[2 * (at + i) + 1] * w;
        }
        fft(left);
        fft(right);
        for (std::size_t k = 1; k < n / 2; ++k) power[k] += std::norm(left[k]) + std::norm(right[k]);
    }
    double total = 0, low = 0, high = 0, presence = 0;
    for (std::size_t k = 1; k < n / 2; ++k) {
        const double hz = static_cast<double>(k) * kRate / n;
        total += power[k];
        low += hz < 120 ? power[k] : 0;
        high += hz >= 2000 ? power[k] : 0;
        presence += hz >= 2000 && hz < 6000 ? power[k] : 0;
    }
    im.lowShare = low / (total + 1e-9);
    im.highShare = high / (total + 1e-9);
    im.presenceDb = 10 * std::log10((presence + 1e-9) / (total + 1e-9));
    return im;
}

// The song score as written, parsed.
songtool::Score readScore() {
    std::ifstream in(VANDRIX_SONG_SCORE, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    songtool::Score score;
    std::string error;
    EXPECT_TRUE(songtool::parseScore(text, score, error)) << error;
    return score;
}

// The song with only the given channels (1-based) striking notes: the others keep their effects,
// so the song's form, tempo and global volume stay as they are.
Playthrough playStem(std::set<int> channels) {
    songtool::Score score = readScore();
    for (songtool::ScorePattern& pattern : score.patterns) {
        for (std::size_t i = 0; i < pattern.cells.size(); ++i) {
            if (channels.count(static_cast<int>(i % score.channels) + 1)) continue;
            songtool::ScoreCell& cell = pattern.cells[i];
            cell.note = cell.instrument = cell.volume = 0;
        }
    }
    auto storage = std::make_unique<songtool::SongStorage>();
    songtool::buildSong(score, *storage);
    const std::vector<std::uint8_t> bytes = writeXm(storage->song, score.title);
    EXPECT_FALSE(bytes.empty());
    return play(bytes.data(), bytes.size());
}

void writeWav(const std::string& path, const std::vector<std::int16_t>& pcm) {
    WavFile wav;
    ASSERT_TRUE(wavOpen(&wav, path, kRate)) << path;
    wavAdd(&wav, pcm.data(), pcm.size() / 2);
    EXPECT_TRUE(wavClose(&wav)) << path;
}

// The stored form of each sample in the file: 8 or 16 bits. The reader widens 8-bit data, so this
// walks the file's own headers.
std::vector<int> storedSampleBits(const unsigned char* d, std::size_t size) {
    auto u16 = [&](std::size_t o) { return o + 2 <= size ? d[o] | d[o + 1] << 8 : 0; };
    auto u32 = [&](std::size_t o) {
        return o + 4 <= size ? static_cast<std::uint32_t>(d[o] | d[o + 1] << 8 | d[o + 2] << 16) |
                                   static_cast<std::uint32_t>(d[o + 3]) << 24
                             : 0u;
    };
    std::vector<int> bits;
    std::size_t pos = 60 + u32(60);
    const int patterns = u16(70), instruments = u16(72);
    for (int p = 0; p < patterns && pos < size; ++p) pos += u32(pos) + u16(pos + 7);
    for (int i = 0; i < instruments && pos < size; ++i) {
        const std::size_t header = pos;
        const int samples = u16(pos + 27);
        pos = header + u32(header);
        std::uint32_t data = 0;
        for (int s = 0; s < samples; ++s, pos += 40) {
            data += u32(pos);
            bits.push_back(d[pos + 14] & 0x10 ? 16 : 8);
        }
        pos += data;
    }
    return bits;
}

struct LoadedSong {
    Song* song = nullptr;
    std::string error;
    LoadedSong() {
        setMemoryFileSource(reinterpret_cast<const std::uint8_t*>(data::songModule),
                            static_cast<std::int32_t>(data::songModuleSize));
        setSongFileCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, memoryFileSeek, memoryFileTell);
        song = createSong("module", &error);
    }
    ~LoadedSong() { releaseSong(song); }
};

TEST(SongModule, LoadsWithTheShapeTheDemoWasTimedFor) {
    LoadedSong loaded;
    ASSERT_NE(loaded.song, nullptr) << loaded.error;
    const Song& s = *loaded.song;
    EXPECT_LT(data::songModuleSize, 100u * 1024u);
    EXPECT_EQ(s.flags & 1, 1) << "linear frequency table";
    EXPECT_EQ(s.defaultSpeed, 6);
    EXPECT_EQ(s.defaultBpm, 136);
    EXPECT_GE(s.channelCount, 4);
    EXPECT_LE(s.channelCount, 12);
    EXPECT_GT(s.restartPosition, 0) << "the loop starts inside the song";
    EXPECT_LT(s.restartPosition, s.songLength);

    std::set<int> rowCounts;
    for (int i = 0; i < s.songLength; ++i) rowCounts.insert(s.patterns[s.orderTable[i]].rows);
    EXPECT_EQ(rowCounts, (std::set<int>{16, 32, 64}));

    std::set<int> bits;
    for (int b : storedSampleBits(data::songModule, data::songModuleSize)) bits.insert(b);
    EXPECT_EQ(bits, (std::set<int>{8, 16}));

    bool forward = false, pingPong = false, sustain = false, envLoop = false, panning = false, fade = false,
         vibrato = false;
    for (int i = 0; i < s.instrumentCount; ++i) {
        const Instrument& ins = s.instruments[i];
        ASSERT_EQ(ins.sampleCount, 1);
        const Sample& smp = *ins.samples[0];
        EXPECT_GT(smp.length, 0u);
        EXPECT_LE(smp.length, 16384u) << "short samples";
        forward |= smp.loopType == kLoopForward;
        pingPong |= smp.loopType == kLoopPingPong;
        sustain |= (ins.volumeType & 3) == 3;
        envLoop |= (ins.volumeType & 5) == 5;
        panning |= (ins.panningType & 1) != 0;
        fade |= ins.fadeout != 0;
        vibrato |= ins.vibratoDepth != 0 && ins.vibratoRate != 0;
    }
    EXPECT_TRUE(forward && pingPong);
    EXPECT_TRUE(sustain && envLoop && panning && fade && vibrato);
}

TEST(SongModule, PatternsUseTheEffectsTheScoreIsWrittenWith) {
    LoadedSong loaded;
    ASSERT_NE(loaded.song, nullptr) << loaded.error;
    const Song& s = *loaded.song;
    std::set<std::string> used;
    for (int i = 0; i < s.songLength; ++i) {
        const Pattern& p = s.patterns[s.orderTable[i]];
        for (int c = 0; c < p.rows * s.channelCount; ++c) {
            const Cell& cell = p.cells[c];
            if (cell.effect == 0 && cell.param == 0) continue;
            std::string name(1, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[cell.effect]);
            if (cell.effect == 14) name += "0123456789ABCDEF"[cell.param >> 4];
            used.insert(name);
        }
    }
    for (const char* e : {"0", "1", "2", "3", "4", "8", "A", "D", "E6", "ED", "EE"}) {
        EXPECT_TRUE(used.count(e)) << "effect " << e;
    }
}

TEST(SongModule, SectionsBeginAtTheirDemoTimes) {
    const Playthrough& p = playthrough();
    ASSERT_TRUE(p.started);
    for (const SectionMark& mark : kSections) {
        int heard = -1;
        for (std::size_t b = 0; b < p.orderAtBlock.size() && heard < 0; ++b) {
            if (p.orderAtBlock[b] == mark.orderPosition) heard = p.clockMs[b];
        }
        ASSERT_GE(heard, 0) << mark.name << " never played";
        EXPECT_NEAR(heard, mark.demoMs, 40) << mark.name;
        std::printf("%-7s heard from %6d ms of demo time (wanted %6d ms)\n", mark.name, heard, mark.demoMs);
    }
}

TEST(SongModule, PlaysOnWithoutClippingUntilTheDemoEnds) {
    const Playthrough& p = playthrough();
    ASSERT_TRUE(p.started);
    if (const char* dir = std::getenv("VANDRIX_TEST_OUTPUT")) writeWav(std::string(dir) + "/song.wav", p.frames);

    // The outro plays on to the end of the demo: no return to the restart position before 224 s.
    for (std::size_t b = 0; b < p.clockMs.size(); ++b) {
        if (p.clockMs[b] >= 198500 && p.clockMs[b] < 224000) {
            ASSERT_GE(p.orderAtBlock[b], kOutroOrder) << "at " << p.clockMs[b] << " ms";
        }
    }
    const Levels whole = levels(p, 0, 224000);
    std::printf("whole demo: peak %.2f dBFS, RMS %.1f / %.1f dBFS, mean %.1f / %.1f\n", dbfs(whole.peak),
                dbfs(whole.rmsLeft), dbfs(whole.rmsRight), whole.meanLeft, whole.meanRight);
    EXPECT_LE(whole.peak, 29204) << "peak above -1 dBFS";
    EXPECT_LT(std::abs(whole.meanLeft), 33.0) << "DC offset";
    EXPECT_LT(std::abs(whole.meanRight), 33.0) << "DC offset";
    EXPECT_NEAR(dbfs(whole.rmsLeft), dbfs(whole.rmsRight), 1.0) << "both channels carry the music";

    // A level plot, one line per 5 s of demo time.
    for (int from = 0; from < 224000; from += 5000) {
        const Levels l = levels(p, from, std::min(from + 5000, 224000));
        std::printf("level %6.1f s  RMS %6.1f dBFS  peak %6.1f dBFS\n", from / 1000.0, dbfs(l.rmsLeft), dbfs(l.peak));
    }
}

// The dynamics of the story, from the RMS level of each section (left channel): the verses sit
// well below full level, the climax at least 4 dB above them, and the last chord dies away with
// the picture's fade, silent before the demo stops.
TEST(SongModule, SectionLevelsFollowTheStoryAndTheEndIsSilent) {
    const Playthrough& p = playthrough();
    ASSERT_TRUE(p.started);
    const Stretch sections[] = {
        {"intro", 0, 9000},          {"verses", 16000, 76000},     {"breakdown", 77000, 89500},
        {"middle block", 90500, 117000}, {"verses again", 117500, 150000}, {"build", 155000, 175000},
        {"build's end", 173370, 175040}, {"climax", 175040, 195120},  {"outro", 198000, 218000},
        {"fade begins", 219700, 220700}, {"ringing", 223490, 223690}, {"fade ends", 223800, 224000},
    };
    std::map<std::string, double> level;
    for (const Stretch& s : sections) {
        const Levels l = levels(p, s.from, s.to);
        level[s.name] = dbfs(l.rmsLeft);
        std::printf("%-13s %6.1f to %6.1f s: RMS %6.1f / %6.1f dBFS, peak %6.1f dBFS\n", s.name, s.from / 1000.0,
                    s.to / 1000.0, dbfs(l.rmsLeft), dbfs(l.rmsRight), dbfs(l.peak));
    }
    EXPECT_GE(level["verses"], -21.5);
    EXPECT_LE(level["verses"], -18.5);
    EXPECT_GE(level["climax"] - level["verses"], 4.0) << "the climax stands out";
    EXPECT_GE(level["climax"] - level["verses again"], 4.0);
    EXPECT_LE(level["middle block"], level["verses"] + 1.0) << "the middle block is no louder than the verses";
    EXPECT_GE(level["build"], level["verses"]) << "the build grows";
    EXPECT_GE(level["climax"] - level["build's end"], 2.0) << "the climax opens above the build";
    EXPECT_GE(level["fade begins"], -32.0) << "the last chord sounds as the fade begins";
    EXPECT_LE(level["fade begins"], -14.0);
    // The last chord (from 219.69 s) still rings four seconds later, and is gone before the end.
    // Both bounds leave room for how the engine rounds the quietest volumes.
    EXPECT_GE(level["ringing"], -62.0) << "the last chord rings for four seconds";
    EXPECT_LE(level["fade ends"], -45.0) << "silent before the demo stops";
}

// The storm does not go quiet under the valve turn (79-83 s), the bravest moment of the story:
// every second of it stays within 3 dB of the verses. The quiet comes after, when the valve gives.
TEST(SongModule, TheValveTurnIsNotAQuietDip) {
    const Playthrough& p = playthrough();
    ASSERT_TRUE(p.started);
    const double verses = dbfs(levels(p, 16000, 76000).rmsLeft);
    for (int t = 79000; t < 83000; t += 1000) {
        const double l = dbfs(levels(p, t, t + 1000).rmsLeft);
        std::printf("valve %5.1f s: %6.1f dBFS (verses %6.1f)\n", t / 1000.0, l, verses);
        EXPECT_GE(l, verses - 3.0) << "at " << t << " ms";
    }
}

// The first verses grow: from the plucks and pads alone to the full band, not one level held
// for a minute. The ten patterns' levels span at least 4 dB, the first is among the quietest
// and the loudest comes in the second half.
TEST(SongModule, TheVersesGrowAcrossTheirPatterns) {
    const Playthrough& p = playthrough();
    ASSERT_TRUE(p.started);
    const double pattern = 64 * kRowDemoMs;
    std::vector<double> level;
    for (int k = 0; k < 10; ++k) {
        const int from = static_cast<int>(8990 + k * pattern), to = static_cast<int>(8990 + (k + 1) * pattern);
        level.push_back(dbfs(levels(p, from, to).rmsLeft));
        std::printf("verse pattern %d at %6.2f s: %6.1f dBFS\n", k + 1, from / 1000.0, level.back());
    }
    const auto [low, high] = std::minmax_element(level.begin(), level.end());
    EXPECT_GE(*high - *low, 4.0);
    EXPECT_LE(level.front(), *low + 1.0);
    EXPECT_GE(high - level.begin(), 5);
}

// Width and air, measured on the render section by section: the plucks, their echo, the hats and
// the doubled pad spread the picture (side against mid about -12 dB, left and right no longer one
// signal), and the energy is not all in the bass: little below 120 Hz, the 2-6 kHz band present.
TEST(SongModule, TheMixIsWideAndBright) {
    const Playthrough& p = playthrough();
    ASSERT_TRUE(p.started);
    const Stretch sections[] = {
        {"verses", 16000, 75910},       {"breakdown", 75910, 89300}, {"middle block", 89300, 116070},
        {"verses again", 116070, 150000}, {"build", 154960, 175040},   {"climax", 175040, 195120},
        {"outro", 197940, 218000},
    };
    for (const Stretch& s : sections) {
        SCOPED_TRACE(s.name);
        const Image im = image(p, s.from, s.to);
        std::printf("%-13s side/mid %6.1f dB, correlation %.3f, below 120 Hz %4.1f %%, above 2 kHz %4.1f %%, "
                    "2-6 kHz %6.1f dB\n",
                    s.name, im.sideToMidDb, im.correlation, 100 * im.lowShare, 100 * im.highShare, im.presenceDb);
        EXPECT_GE(im.sideToMidDb, -16.0);
        EXPECT_LE(im.sideToMidDb, -8.0);
        EXPECT_LE(im.correlation, 0.95);
        EXPECT_LE(im.lowShare, 0.36);
        EXPECT_GE(im.presenceDb, -16.0);
    }
    const Image whole = image(p, 8990, 219690);
    std::printf("whole song    side/mid %6.1f dB, correlation %.3f, below 120 Hz %4.1f %%, above 2 kHz %4.1f %%, "
                "2-6 kHz %6.1f dB\n",
                whole.sideToMidDb, whole.correlation, 100 * whole.lowShare, 100 * whole.highShare, whole.presenceDb);
    EXPECT_GE(whole.sideToMidDb, -14.0);
    EXPECT_LE(whole.sideToMidDb, -10.0);
    EXPECT_LE(whole.lowShare, 0.32);
    EXPECT_GE(whole.highShare, 0.04);
    EXPECT_GE(whole.presenceDb, -14.5);
}

// The lead sits above the pad wherever it plays a whole section: the song played with only the
// lead's channel and with only the two pads' channels, compared over the same stretches.
TEST(SongModule, TheLeadSitsAboveThePad) {
    const Playthrough lead = playStem({7}), pad = playStem({5, 9});
    ASSERT_TRUE(lead.started && pad.started);
    const Stretch sections[] = {
        {"verses with the melody", 22370, 75910}, {"middle block", 89300, 116070}, {"verses again", 116070, 129450},
        {"climax", 175040, 195120},               {"outro", 197940, 218000},
    };
    for (const Stretch& s : sections) {
        const double l = dbfs(levels(lead, s.from, s.to).rmsLeft), q = dbfs(levels(pad, s.from, s.to).rmsLeft);
        std::printf("%-23s lead %6.1f dBFS, pads %6.1f dBFS\n", s.name, l, q);
        EXPECT_GE(l - q, 2.0) << s.name;
    }
}

// ---- The score's form ----

// Cells of the pattern at an order position, for comparing what two positions play.
std::vector<std::uint8_t> patternBytes(const Song& s, int position) {
    const Pattern& p = s.patterns[s.orderTable[position]];
    std::vector<std::uint8_t> bytes;
    for (int c = 0; c < p.rows * s.channelCount; ++c) {
        const Cell& cell = p.cells[c];
        bytes.insert(bytes.end(), {cell.note, cell.instrument, cell.volume, cell.effect, cell.param});
    }
    bytes.push_back(static_cast<std::uint8_t>(p.rows));
    return bytes;
}

// No stretch of the song is the same music played again and again: no pattern plays more than
// twice, note for note, in the whole order list.
TEST(SongModule, NoPatternPlaysMoreThanTwice) {
    LoadedSong loaded;
    ASSERT_NE(loaded.song, nullptr) << loaded.error;
    std::map<std::vector<std::uint8_t>, std::vector<int>> plays;
    for (int i = 0; i < loaded.song->songLength; ++i) plays[patternBytes(*loaded.song, i)].push_back(i);
    for (const auto& [bytes, positions] : plays) {
        std::string list;
        for (int at : positions) list += " " + std::to_string(at);
        EXPECT_LE(positions.size(), 2u) << "the same pattern plays at order positions" << list;
    }
}

// The climax brings a sound of its own: an instrument that none of the order positions before it
// strikes.
TEST(SongModule, TheClimaxBringsANewVoice) {
    LoadedSong loaded;
    ASSERT_NE(loaded.song, nullptr) << loaded.error;
    const Song& s = *loaded.song;
    auto struck = [&](int from, int to) {
        std::set<int> instruments;
        for (int i = from; i < to; ++i) {
            const Pattern& p = s.patterns[s.orderTable[i]];
            for (int c = 0; c < p.rows * s.channelCount; ++c) {
                if (p.cells[c].note >= 1 && p.cells[c].note <= 96 && p.cells[c].instrument != 0) {
                    instruments.insert(p.cells[c].instrument);
                }
            }
        }
        return instruments;
    };
    const int climax = kSections[4].orderPosition, hit = kSections[5].orderPosition;
    const std::set<int> before = struck(0, climax), during = struck(climax, hit);
    std::vector<int> fresh;
    std::set_difference(during.begin(), during.end(), before.begin(), before.end(), std::back_inserter(fresh));
    EXPECT_FALSE(fresh.empty()) << "every instrument of the climax was heard before it";
}

// The section plan the tool prints agrees with what the demo clock measured above.
TEST(SongTool, TimelineWalkAgreesWithThePlayedSong) {
    std::ifstream in(VANDRIX_SONG_SCORE, std::ios::binary);
    ASSERT_TRUE(in);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    songtool::Score score;
    std::string error;
    ASSERT_TRUE(songtool::parseScore(text, score, error)) << error;
    ASSERT_GE(score.sections.size(), 5u);
    const songtool::Timeline t = songtool::walkTimeline(score);
    const Playthrough& p = playthrough();
    ASSERT_TRUE(p.started);
    for (const SectionMark& mark : kSections) {
        double planned = -1;
        for (const auto& o : t.starts) {
            if (o.orderPosition == mark.orderPosition) planned = o.demoSeconds * 1000.0;
        }
        int heard = -1;
        for (std::size_t b = 0; b < p.orderAtBlock.size() && heard < 0; ++b) {
            if (p.orderAtBlock[b] == mark.orderPosition) heard = p.clockMs[b];
        }
        EXPECT_NEAR(planned, heard, 25.0) << mark.name;
    }
}

TEST(SongTool, WritesTheEmbeddedBytesAgain) {
    const char* dir = std::getenv("VANDRIX_TEST_OUTPUT");
    const std::string out = std::string(dir ? dir : ".") + "/song_again.xm";
    const std::string cmd = std::string("\"") + VANDRIX_SONG_TOOL + "\" \"" + VANDRIX_SONG_SCORE + "\" \"" + out + "\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(out, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), data::songModuleSize);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), data::songModule));
}

}  // namespace
}  // namespace vandrix
