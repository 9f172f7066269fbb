// vandrix-xm beside two other XM players: real songs from outside the project (fetched into
// .deps/xm by scripts/setup test) and tiny songs that each exercise one playing rule. Each song is
// rendered by vandrix-xm and by the other player, and the two renders must last as long and follow
// the same loudness curve and the same spectrum, window by window. The players' mixers differ in
// level, interpolation and ramps, so levels are compared relative to each render's own mean.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "music/song.h"
#include "xm_writer.h"
#include "fft.h"

namespace vandrix {
namespace {

using testing::fft;

namespace fs = std::filesystem;

constexpr int kRate = 44100;
constexpr std::size_t kWindow = kRate / 10;  // a tenth of a second
constexpr std::size_t kFft = 4096;

fs::path outputDir() {
    const char* dir = std::getenv("VANDRIX_TEST_OUTPUT");
    fs::path path = fs::path(dir ? dir : ".") / "xm_corpus" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(path);
    return path;
}

// The renders' left and right channels averaged; empty when the file is not 16-bit stereo PCM.
std::vector<float> readMono(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> mono;
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) return mono;
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16) |
               static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    };
    bool stereo16 = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = u32(at + 4);
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && at + 24 <= bytes.size()) {
            stereo16 = bytes[at + 8] == 1 && bytes[at + 10] == 2 && bytes[at + 22] == 16;
        } else if (std::memcmp(&bytes[at], "data", 4) == 0 && stereo16) {
            const std::size_t end = std::min<std::size_t>(bytes.size(), at + 8 + size);
            for (std::size_t i = at + 8; i + 3 < end; i += 4) {
                const auto l = static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8);
                const auto r = static_cast<std::int16_t>(bytes[i + 2] | bytes[i + 3] << 8);
                mono.push_back((static_cast<float>(l) + static_cast<float>(r)) * 0.5f);
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return mono;
}

// Per window: the level (RMS) and the share of the power in each sixth of an octave from 40 Hz to
// 16 kHz, so that a note a semitone off moves power into the next band.
struct Profile {
    std::vector<double> level;
    std::vector<double> centroid;  // the power-weighted mean frequency, in semitones above 40 Hz
    std::vector<std::vector<double>> bands;
};

constexpr int kBands = 52;  // 40 Hz x 2^(52/6) = 16.5 kHz

Profile profile(const std::vector<float>& x, std::size_t windows) {
    Profile p;
    std::vector<std::complex<double>> buffer(kFft);
    for (std::size_t w = 0; w < windows; ++w) {
        const std::size_t at = w * kWindow;
        double sum = 0;
        for (std::size_t i = at; i < at + kWindow; ++i) sum += static_cast<double>(x[i]) * x[i];
        p.level.push_back(std::sqrt(sum / kWindow));
        // The FFT frame is centred on the window and runs past it where the render allows.
        const std::size_t centre = at + kWindow / 2;
        const std::size_t start = centre >= kFft / 2 ? std::min(centre - kFft / 2, x.size() - kFft) : 0;
        for (std::size_t i = 0; i < kFft; ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / kFft);
            buffer[i] = x[start + i] * hann;
        }
        fft(buffer);
        std::vector<double> bands(kBands, 0.0);
        double total = 0, weighted = 0;
        for (std::size_t k = 1; k < kFft / 2; ++k) {
            const double hz = static_cast<double>(k) * kRate / kFft;
            const int band = static_cast<int>(std::floor(6 * std::log2(hz / 40)));
            if (band < 0 || band >= kBands) continue;
            const double power = std::norm(buffer[k]);
            bands[static_cast<std::size_t>(band)] += power;
            total += power;
            weighted += power * 12 * std::log2(hz / 40);
        }
        p.centroid.push_back(total > 0 ? weighted / total : 0);
        for (double& b : bands) b = total > 0 ? b / total : 0;
        p.bands.push_back(bands);
    }
    return p;
}

struct Comparison {
    double lengthDifference = 0;  // seconds
    double levelCorrelation = 0;
    double levelDifference = 0;     // mean |a - b| of the levels, each relative to its render's mean
    double spectrumDifference = 0;  // mean over sounding windows of half the L1 distance of the band shares
    double pitchDifference = 0;     // median over sounding windows of the centroids' distance, in semitones
    // Loudness in dB, window by window, where the other render is above -70 dBFS (quiet passages,
    // release tails and fades included): ours is first moved by the median difference of the
    // windows above -40 dBFS (the players' mixers differ in level), and silence counts as -120 dBFS.
    double loudnessDifference = 0;  // mean |difference|, dB
    double loudnessMisses = 0;      // share of those windows more than 6 dB apart
};

Comparison compare(const std::vector<float>& a, const std::vector<float>& b) {
    Comparison c;
    c.lengthDifference = (static_cast<double>(a.size()) - static_cast<double>(b.size())) / kRate;
    const std::size_t n = std::min(a.size(), b.size());
    if (n < kFft) return c;
    const std::size_t windows = n / kWindow;
    const Profile pa = profile(a, windows);
    const Profile pb = profile(b, windows);
    double ma = 0, mb = 0;
    for (std::size_t w = 0; w < windows; ++w) {
        ma += pa.level[w] / static_cast<double>(windows);
        mb += pb.level[w] / static_cast<double>(windows);
    }
    double cov = 0, va = 0, vb = 0, diff = 0, spectrum = 0;
    std::vector<double> pitch;
    std::size_t sounding = 0;
    for (std::size_t w = 0; w < windows; ++w) {
        const double da = pa.level[w] / ma, db = pb.level[w] / mb;
        cov += (da - 1) * (db - 1);
        va += (da - 1) * (da - 1);
        vb += (db - 1) * (db - 1);
        diff += std::fabs(da - db) / static_cast<double>(windows);
        if (da > 0.05 && db > 0.05) {
            double d = 0;
            for (int k = 0; k < kBands; ++k) d += std::fabs(pa.bands[w][static_cast<std::size_t>(k)] - pb.bands[w][static_cast<std::size_t>(k)]);
            spectrum += d / 2;
            pitch.push_back(std::fabs(pa.centroid[w] - pb.centroid[w]));
            ++sounding;
        }
    }
    // A level that hardly moves has no curve to follow; its level difference still counts.
    const double flat = 0.05 * 0.05 * static_cast<double>(windows);
    c.levelCorrelation = va < flat && vb < flat ? 1.0 : cov / std::sqrt(std::max(va * vb, 1e-300));
    c.levelDifference = diff;
    c.spectrumDifference = sounding ? spectrum / static_cast<double>(sounding) : 1.0;
    std::nth_element(pitch.begin(), pitch.begin() + static_cast<std::ptrdiff_t>(pitch.size() / 2), pitch.end());
    c.pitchDifference = pitch.empty() ? 12.0 : pitch[pitch.size() / 2];

    auto dbfs = [](double rms) { return rms > 0 ? std::max(20 * std::log10(rms / 32768), -120.0) : -120.0; };
    std::vector<double> loud;
    for (std::size_t w = 0; w < windows; ++w) {
        if (dbfs(pb.level[w]) > -40) loud.push_back(dbfs(pa.level[w]) - dbfs(pb.level[w]));
    }
    std::nth_element(loud.begin(), loud.begin() + static_cast<std::ptrdiff_t>(loud.size() / 2), loud.end());
    const double offset = loud.empty() ? 0 : loud[loud.size() / 2];
    double total = 0;
    std::size_t audible = 0, misses = 0;
    for (std::size_t w = 0; w < windows; ++w) {
        if (dbfs(pb.level[w]) <= -70) continue;
        const double d = std::fabs(dbfs(pa.level[w]) - offset - dbfs(pb.level[w]));
        total += d;
        misses += d > 6 ? 1 : 0;
        ++audible;
    }
    c.loudnessDifference = audible ? total / static_cast<double>(audible) : 0;
    c.loudnessMisses = audible ? static_cast<double>(misses) / static_cast<double>(audible) : 0;
    return c;
}

bool run(const std::string& command) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

enum class Oracle { xmp, openmpt };

// `repeats` above 0 plays the song that many more times (openmpt123 only).
std::vector<float> renderWith(Oracle oracle, const fs::path& song, const fs::path& dir, int repeats = 0) {
    const fs::path wav = dir / (song.stem().string() + (oracle == Oracle::xmp ? ".xmp.wav" : ".openmpt.wav"));
    const std::string command =
        oracle == Oracle::xmp
            ? "xmp --nocmd --norc -q -d wav -f 44100 -o '" + wav.string() + "' '" + song.string() + "'"
            : "openmpt123 --batch --force --no-float --samplerate 44100 --ramping 0 --repeat " + std::to_string(repeats) + " -o '" +
                  wav.string() + "' '" + song.string() + "'";
    EXPECT_TRUE(run(command)) << command;
    return readMono(wav);
}

// `seconds` above 0 renders that long instead of one pass.
std::vector<float> renderOurs(const fs::path& song, const fs::path& dir, double seconds = 0) {
    const fs::path wav = dir / (song.stem().string() + ".vandrix.wav");
    std::string command = std::string(VANDRIX_XM_BINARY) + " render '" + song.string() + "' '" + wav.string() + "'";
    if (seconds > 0) command += " --seconds " + std::to_string(seconds);
    EXPECT_TRUE(run(command)) << command;
    return readMono(wav);
}

// The limits: loose enough for three different mixers, strict enough that each rule song, played
// by the engine as it was before its rule was mended, fails at least one of them.
struct Limits {
    double length = 0.01;  // seconds; below 0 the lengths are not compared
    double correlation = 0.97;
    double level = 0.12;
    double spectrum = 0.25;
    double pitch = 0.25;  // semitones
    // Mended quiet volumes keep real songs within 0.46 dB and 0.16 % of windows; the quiet notes and
    // release tails that once went silent put two of them at 0.67 dB and 0.4-0.9 %.
    double loudness = 0.6;  // dB
    double misses = 0.0025;
};

void expectAlike(const std::string& name, const std::vector<float>& ours, const std::vector<float>& theirs, const Limits& limits) {
    ASSERT_GT(ours.size(), kFft) << name;
    ASSERT_GT(theirs.size(), kFft) << name;
    const Comparison c = compare(ours, theirs);
    const std::string figures = name + ": length difference " + std::to_string(c.lengthDifference) + " s, level correlation " +
                                std::to_string(c.levelCorrelation) + ", level difference " + std::to_string(c.levelDifference) +
                                ", spectrum difference " + std::to_string(c.spectrumDifference) + ", pitch difference " +
                                std::to_string(c.pitchDifference) + ", loudness difference " +
                                std::to_string(c.loudnessDifference) + " dB, " + std::to_string(100 * c.loudnessMisses) +
                                " % of windows 6 dB apart";
    if (limits.length >= 0) {
        EXPECT_LE(std::fabs(c.lengthDifference), limits.length) << figures;
    }
    EXPECT_GE(c.levelCorrelation, limits.correlation) << figures;
    EXPECT_LE(c.levelDifference, limits.level) << figures;
    EXPECT_LE(c.spectrumDifference, limits.spectrum) << figures;
    EXPECT_LE(c.pitchDifference, limits.pitch) << figures;
    EXPECT_LE(c.loudnessDifference, limits.loudness) << figures;
    EXPECT_LE(c.loudnessMisses, limits.misses) << figures;
    std::printf("%s\n", figures.c_str());
}

// Real songs on which the other two players disagree with each other: the comparison with the one
// vandrix-xm does not follow leaves out what they disagree on.
struct Disagreement {
    const char* file;
    Oracle oracle;  // the player not followed
    bool length;    // on the song's length
    bool curve;     // on its loudness, window by window
};
constexpr Disagreement kDisagreements[] = {
    // satisfy.xm (njam-data): its last order names pattern 17, which the file, holding patterns 0-16,
    // lacks. xmp and vandrix-xm play it as 64 empty rows, the XM format's reading of a pattern the
    // file omits; openmpt123 ends the song before it, 7.68 s earlier.
    {"satisfy.xm", Oracle::openmpt, true, false},
    // heroes02.xm (heroes-sound-tracks, Amiga frequency table): in some 30 tenths of a second xmp is
    // 3-7 dB louder or quieter than openmpt123, which vandrix-xm follows to within 0.2 dB there.
    {"heroes02.xm", Oracle::xmp, false, true},
};

const Disagreement* disagreement(const fs::path& song, Oracle oracle) {
    for (const Disagreement& d : kDisagreements) {
        if (song.filename() == d.file && d.oracle == oracle) return &d;
    }
    return nullptr;
}

// The limits for a real song against one player, less what the players disagree on.
Limits realSongLimits(const fs::path& song, Oracle oracle) {
    Limits limits;
    // Busy songs: the centroid also follows each mixer's interpolation noise.
    limits.pitch = 1.5;
    // openmpt123 plays a tenth of a second of fade past the end.
    if (oracle == Oracle::openmpt) limits.length = 0.11;
    if (const Disagreement* d = disagreement(song, oracle)) {
        if (d->length) limits.length = -1;
        if (d->curve) {
            limits.correlation = -1;
            limits.level = 1e9;
            limits.loudness = 1e9;
            limits.misses = 1;
        }
    }
    return limits;
}

TEST(XmCorpusTest, RealSongsSoundAsWithTheOtherPlayers) {
    std::vector<fs::path> songs;
    if (fs::is_directory(VANDRIX_XM_CORPUS)) {
        for (const auto& entry : fs::directory_iterator(VANDRIX_XM_CORPUS)) {
            if (entry.path().extension() == ".xm") songs.push_back(entry.path());
        }
    }
    std::sort(songs.begin(), songs.end());
    ASSERT_FALSE(songs.empty()) << "no XM songs in " << VANDRIX_XM_CORPUS << ": run scripts/setup test";
    const fs::path dir = outputDir();
    for (const fs::path& song : songs) {
        const std::vector<float> ours = renderOurs(song, dir);
        for (Oracle oracle : {Oracle::xmp, Oracle::openmpt}) {
            const std::string name = song.filename().string() + (oracle == Oracle::xmp ? " / xmp" : " / openmpt123");
            expectAlike(name, ours, renderWith(oracle, song, dir), realSongLimits(song, oracle));
        }
    }
}

// A looped sine of 64 values: C-4 sounds at 130.7 Hz.
Song* sineSong(std::int16_t channels, std::int32_t rows, std::size_t periods = 1, bool loop = true) {
    Song* song = newSong(channels, 6, 125);
    addPattern(song, rows);
    const std::uint8_t orders[] = {0};
    setOrders(song, orders);
    addInstrument(song);
    std::vector<std::int16_t> values(64 * periods);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * static_cast<double>(i) / 64));
    }
    Sample* sample = addSample(song, 1, values);
    if (loop) setSampleLoop(sample, kLoopForward, 0, static_cast<std::uint32_t>(values.size()));
    return song;
}

constexpr std::uint8_t C4 = 49;

struct RuleSong {
    const char* name;
    Song* (*build)();
    Oracle oracle;
    double seconds = 0;  // above 0: rendered this long, past the end of one pass (openmpt123)
};

TEST(XmCorpusTest, TinySongsOfEachRuleSoundAsWithTheOtherPlayers) {
    const RuleSong songs[] = {
        {"volume-column portamento",
         [] {
             Song* s = sineSong(1, 8);
             setCell(s, 0, 0, 0, C4, 1);
             setCell(s, 0, 2, 0, C4 + 12, 1, 0xf1);
             setCell(s, 0, 4, 0, 0, 0, 0xf0);
             return s;
         },
         Oracle::xmp},
        {"set volume above 64",
         [] {
             Song* s = sineSong(2, 8);
             setCell(s, 0, 0, 0, C4, 1, 0, 0x0c, 0x7f);
             setCell(s, 0, 0, 1, C4 + 7, 1, 0, 0x0c, 0x20);
             setCell(s, 0, 4, 0, C4, 1, 0, 0x0c, 0x10);
             return s;
         },
         Oracle::xmp},
        {"global volume and its slide",
         [] {
             Song* s = sineSong(2, 12);
             setCell(s, 0, 0, 0, C4, 1);
             setCell(s, 0, 3, 1, 0, 0, 0, 16, 0x10);
             setCell(s, 0, 6, 1, 0, 0, 0, 17, 0x20);
             setCell(s, 0, 7, 1, 0, 0, 0, 17, 0x00);
             return s;
         },
         Oracle::openmpt},
        {"sample offset",
         [] {
             Song* s = sineSong(1, 8, 300, false);
             setCell(s, 0, 0, 0, C4, 1);
             setCell(s, 0, 2, 0, 0, 0, 0, 0x09, 0x30);
             setCell(s, 0, 3, 0, C4, 1);
             setCell(s, 0, 6, 0, C4, 1, 0, 0x09, 0xff);
             return s;
         },
         Oracle::xmp},
        {"break on the last order",
         [] {
             Song* s = sineSong(1, 4);
             addPattern(s, 4);
             const std::uint8_t orders[] = {0, 1};
             setOrders(s, orders, 1);
             setCell(s, 0, 0, 0, C4, 1);
             setCell(s, 1, 0, 0, C4 + 12, 1);
             setCell(s, 1, 2, 0, 0, 0, 0, 0x0d, 0x00);
             return s;
         },
         Oracle::openmpt, 3.0},
        {"notes transposed out of range",
         [] {
             Song* s = sineSong(1, 8);
             addInstrument(s);
             std::vector<std::int16_t> values(64, 8000);
             Sample* high = addSample(s, 2, values);
             setSampleLoop(high, kLoopForward, 0, 64);
             high->relativeNote = 48;
             setCell(s, 0, 0, 0, C4, 1);
             setCell(s, 0, 4, 0, 85, 2);
             return s;
         },
         Oracle::xmp},
        // xmp plays two rows more before it ends.
        {"pattern loop that never ends",
         [] {
             Song* s = sineSong(1, 4);
             setCell(s, 0, 0, 0, C4, 1);
             setCell(s, 0, 1, 0, 0, 0, 0, 0x0e, 0x61);
             setCell(s, 0, 2, 0, C4 + 7, 1, 0, 0x0e, 0x61);
             return s;
         },
         Oracle::openmpt},
        {"set finetune",
         [] {
             Song* s = sineSong(1, 8);
             setCell(s, 0, 0, 0, C4, 1, 0, 0x0e, 0x5f);
             setCell(s, 0, 6, 0, C4, 1);
             return s;
         },
         Oracle::xmp},
    };
    const fs::path dir = outputDir();
    for (const RuleSong& rule : songs) {
        const fs::path path = dir / (std::string(rule.name) + ".xm");
        Song* song = rule.build();
        const std::vector<std::uint8_t> bytes = writeXm(*song, rule.name);
        releaseSong(song);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        Limits limits;
        if (rule.oracle == Oracle::openmpt) limits.length = 0.11;
        std::vector<float> ours = renderOurs(path, dir, rule.seconds);
        std::vector<float> theirs = renderWith(rule.oracle, path, dir, rule.seconds > 0 ? 5 : 0);
        if (rule.seconds > 0) {
            limits.length = -1;
            theirs.resize(std::min(theirs.size(), ours.size()));
        }
        expectAlike(rule.name, ours, theirs, limits);
    }
}


// --- Tick by tick ---------------------------------------------------------------------------------
// Tiny songs whose one channel plays a constant value: the level of each tick (its second half, when
// every player's volume ramp is over) is the channel's gain. The levels are compared in dB, each
// render relative to its own loudest tick, wherever the other player sounds above -70 dBFS relative;
// where it is silent, ours must be too. Pitch songs play a sine and compare the frequency per tick.

constexpr std::size_t kTick = 882;  // 125 BPM

// A song at 125 BPM with instrument 1: a looped constant of 16000 (or a looped sine of 32 values
// when `sine`).
Song* levelSong(std::int16_t channels, std::int32_t rows, bool linear = true, bool sine = false) {
    Song* song = newSong(channels, 6, 125, linear);
    addPattern(song, rows);
    const std::uint8_t orders[] = {0};
    setOrders(song, orders);
    addInstrument(song);
    std::vector<std::int16_t> values(32, 16000);
    if (sine) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = static_cast<std::int16_t>(16000 * std::sin(2 * std::numbers::pi * static_cast<double>(i) / 32));
        }
    }
    Sample* sample = addSample(song, 1, values);
    setSampleLoop(sample, kLoopForward, 0, static_cast<std::uint32_t>(values.size()));
    return song;
}

// The level in dB of the second half of each tick, relative to the loudest tick; -200 for silence.
std::vector<double> tickLevels(const std::vector<float>& x) {
    std::vector<double> rms;
    for (std::size_t at = 0; at + kTick <= x.size(); at += kTick) {
        double sum = 0;
        for (std::size_t i = at + kTick / 2; i < at + kTick; ++i) sum += static_cast<double>(x[i]) * x[i];
        rms.push_back(std::sqrt(sum / (kTick / 2)));
    }
    const double top = rms.empty() ? 0 : *std::max_element(rms.begin(), rms.end());
    std::vector<double> db;
    for (double r : rms) db.push_back(r > 0 && top > 0 ? 20 * std::log10(r / top) : -200);
    return db;
}

// The frequency of each tick's second half from its zero crossings (interpolated), in Hz; 0 when
// fewer than two crossings.
std::vector<double> tickFrequencies(const std::vector<float>& x) {
    std::vector<double> hz;
    for (std::size_t at = 0; at + kTick <= x.size(); at += kTick) {
        double first = -1, last = -1;
        int crossings = 0;
        for (std::size_t i = at + kTick / 2; i + 1 < at + kTick; ++i) {
            if (x[i] < 0 && x[i + 1] >= 0) {
                const double t = static_cast<double>(i) + x[i] / (x[i] - x[i + 1]);
                if (first < 0) first = t;
                last = t;
                ++crossings;
            }
        }
        hz.push_back(crossings >= 2 ? (crossings - 1) * kRate / (last - first) : 0);
    }
    return hz;
}

struct TickRule {
    const char* name;
    Song* (*build)();
    bool pitch = false;  // compare frequencies instead of levels
};

std::string row(const char* label, const std::vector<double>& v, std::size_t n) {
    std::string out = label;
    char buffer[32];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(buffer, sizeof buffer, " %6.1f", i < v.size() ? std::max(v[i], -99.9) : -99.9);
        out += buffer;
    }
    return out;
}

// Compares ours with one other player tick by tick; returns the ticks that differ. A level matches
// within half a dB or one and a half steps of 64 volume levels, whichever is more. `slack` ticks:
// the other player may reach a level up to that many ticks earlier or later, or pass through the
// levels in between (openmpt123 eases its envelopes and the ends of samples over a few ticks).
std::vector<std::size_t> tickDifferences(const std::vector<double>& ours, const std::vector<double>& theirs, bool pitch,
                                         std::size_t slack) {
    auto matches = [&](double a, double b) {
        if (pitch) return (a <= 0 && b <= 0) || (a > 0 && b > 0 && std::fabs(12 * std::log2(a / b)) <= 0.15);
        if (b <= -70) return a <= -60;
        const double steps = 20 * std::log10(1 + 1.5 / (64 * std::pow(10.0, b / 20)));
        return std::fabs(a - b) <= std::max(0.5, steps);
    };
    std::vector<std::size_t> differ;
    const std::size_t n = std::min(ours.size(), theirs.size());
    for (std::size_t i = 0; i < n; ++i) {
        bool found = matches(ours[i], theirs[i]);
        const std::size_t from = i >= slack ? i - slack : 0;
        const std::size_t to = std::min(n - 1, i + slack);
        double low = ours[i], high = ours[i];
        for (std::size_t u = from; u <= to && !found; ++u) {
            found = matches(ours[i], theirs[u]) || matches(ours[u], theirs[i]);
            low = std::min(low, ours[u]);
            high = std::max(high, ours[u]);
        }
        if (!found && slack > 0 && !pitch && theirs[i] >= low && theirs[i] <= high) found = true;
        if (!found) differ.push_back(i);
    }
    return differ;
}

constexpr std::uint8_t kOff = kNoteKeyOff;

// Instrument 1 with a volume envelope of the given points (x, y), its type bits and points.
void volumeEnvelope(Song* s, std::initializer_list<EnvelopePoint> points, std::uint8_t type, std::uint8_t sustain = 0,
                    std::uint8_t loopStart = 0, std::uint8_t loopEnd = 0) {
    Instrument& ins = instrumentAt(s, 1);
    ins.volumePointCount = 0;
    for (const EnvelopePoint& p : points) ins.volumePoints[ins.volumePointCount++] = p;
    ins.volumeType = type;
    ins.volumeSustain = sustain;
    ins.volumeLoopStart = loopStart;
    ins.volumeLoopEnd = loopEnd;
}

const TickRule kTickRules[] = {
    {"quiet volumes",
     [] {
         Song* s = levelSong(1, 8);
         setCell(s, 0, 0, 0, C4, 1);
         setCell(s, 0, 1, 0, 0, 0, 0, 0x0c, 0x10);
         setCell(s, 0, 2, 0, 0, 0, 0, 0x0c, 0x04);
         setCell(s, 0, 3, 0, 0, 0, 0, 0x0c, 0x02);
         setCell(s, 0, 4, 0, 0, 0, 0, 0x0c, 0x01);
         setCell(s, 0, 5, 0, 0, 0, 0, 0x0c, 0x40);
         setCell(s, 0, 6, 0, 0, 0, 0, 16, 0x01);  // G01
         return s;
     }},
    {"key off after ticks",
     [] {
         Song* s = levelSong(1, 8);
         addInstrument(s);
         std::vector<std::int16_t> values(32, 8000);
         setSampleLoop(addSample(s, 2, values), kLoopForward, 0, 32);
         setCell(s, 0, 0, 0, C4, 1);
         setCell(s, 0, 1, 0, 0, 0, 0, 20, 0x03);  // K03
         setCell(s, 0, 2, 0, C4, 2);
         setCell(s, 0, 3, 0, C4, 1, 0, 20, 0x00);  // K00 with a note
         setCell(s, 0, 4, 0, C4, 1);
         setCell(s, 0, 5, 0, 0, 0, 0, 20, 0x09);  // past the row's ticks
         setCell(s, 0, 6, 0, 0, 0, 0, 20, 0x00);  // K00 alone
         setCell(s, 0, 7, 0, C4, 1, 0x20);
         return s;
     }},
    {"retrigger without a note",
     [] {
         Song* s = levelSong(1, 6);
         // 200 values at 8363 Hz: 1.2 ticks
         addInstrument(s);
         std::vector<std::int16_t> values(200, 16000);
         addSample(s, 2, values);
         setCell(s, 0, 0, 0, C4, 2);
         setCell(s, 0, 1, 0, 0, 0, 0, 0x0e, 0x90);
         setCell(s, 0, 2, 0, 0, 0, 0, 0x0e, 0x93);
         setCell(s, 0, 3, 0, C4, 2, 0, 0x0e, 0x90);
         return s;
     }},
    {"note cut on tick 0",
     [] {
         Song* s = levelSong(1, 4);
         setCell(s, 0, 0, 0, C4, 1);
         setCell(s, 0, 1, 0, 0, 0, 0, 0x0e, 0xc0);
         setCell(s, 0, 2, 0, C4, 1, 0, 0x0e, 0xc3);
         return s;
     }},
    {"volume column slides",
     [] {
         Song* s = levelSong(1, 6);
         setCell(s, 0, 0, 0, C4, 1, 0x50);
         setCell(s, 0, 1, 0, 0, 0, 0x68);
         setCell(s, 0, 2, 0, 0, 0, 0x74);
         setCell(s, 0, 3, 0, 0, 0, 0x30);
         setCell(s, 0, 4, 0, 0, 0, 0x84);
         return s;
     }},
    {"tremolo",
     [] {
         Song* s = levelSong(1, 6);
         setCell(s, 0, 0, 0, C4, 1, 0x30, 0x07, 0x4f);
         setCell(s, 0, 1, 0, 0, 0, 0, 0x07, 0x00);
         setCell(s, 0, 2, 0, 0, 0, 0, 0x07, 0x00);
         return s;
     }},
    {"envelope loop ending at the sustain point",
     [] {
         Song* s = levelSong(1, 8);
         volumeEnvelope(s, {{0, 64}, {4, 16}, {8, 64}, {20, 0}}, 7, 2, 0, 2);
         setCell(s, 0, 0, 0, C4, 1);
         setCell(s, 0, 3, 0, kOff);
         return s;
     }},
    {"envelope step",
     [] {
         Song* s = levelSong(1, 4);
         volumeEnvelope(s, {{0, 64}, {4, 64}, {4, 16}, {10, 16}, {10, 48}, {16, 48}}, 1);
         setCell(s, 0, 0, 0, C4, 1);
         return s;
     }},
    {"one-point envelope",
     [] {
         Song* s = levelSong(1, 6);
         addInstrument(s);
         std::vector<std::int16_t> values(32, 16000);
         setSampleLoop(addSample(s, 2, values), kLoopForward, 0, 32);
         Instrument& ins = instrumentAt(s, 2);
         ins.volumePointCount = 1;
         ins.volumePoints[0] = {0, 16};
         ins.volumeType = 1;
         setCell(s, 0, 0, 0, C4, 1);
         setCell(s, 0, 2, 0, C4, 2);
         setCell(s, 0, 4, 0, kOff);
         return s;
     }},
    {"instrument without a note",
     [] {
         Song* s = levelSong(1, 4);
         addInstrument(s);
         std::vector<std::int16_t> values(32, 8000);
         Sample* quiet = addSample(s, 2, values);
         setSampleLoop(quiet, kLoopForward, 0, 32);
         quiet->volume = 16;
         setCell(s, 0, 0, 0, C4, 1, 0x30);
         setCell(s, 0, 1, 0, 0, 2);
         setCell(s, 0, 2, 0, C4, 0);
         return s;
     }},
    {"key off without an envelope",
     [] {
         Song* s = levelSong(1, 10);
         setCell(s, 0, 0, 0, C4, 1);
         setCell(s, 0, 1, 0, kOff, 0, 0x30);
         setCell(s, 0, 2, 0, C4, 1);
         setCell(s, 0, 3, 0, kOff, 1);
         setCell(s, 0, 4, 0, C4, 1);
         setCell(s, 0, 5, 0, kOff);
         setCell(s, 0, 6, 0, C4, 0, 0x20);
         setCell(s, 0, 8, 0, C4, 0);
         return s;
     }},
    {"speed 0",
     [] {
         Song* s = levelSong(1, 4);
         setCell(s, 0, 0, 0, C4, 1, 0, 0x0f, 0x00);
         setCell(s, 0, 1, 0, 0, 0, 0x20);
         setCell(s, 0, 2, 0, 0, 0, 0x30);
         return s;
     }},
    {"envelope position",
     [] {
         Song* s = levelSong(1, 4);
         volumeEnvelope(s, {{0, 64}, {10, 24}, {20, 64}}, 1);
         setCell(s, 0, 0, 0, C4, 1, 0, 21, 0x05);
         setCell(s, 0, 2, 0, 0, 0, 0, 21, 0x08);
         return s;
     }},
    {"amiga vibrato",
     [] {
         Song* s = levelSong(1, 4, false, true);
         setCell(s, 0, 0, 0, C4 + 24, 1, 0, 0x04, 0x4f);
         setCell(s, 0, 1, 0, 0, 0, 0, 0x04, 0x00);
         return s;
     },
     true},
};

TEST(XmCorpusTest, TinySongsFollowBothPlayersTickByTick) {
    const fs::path dir = outputDir();
    for (const TickRule& rule : kTickRules) {
        const fs::path path = dir / (std::string(rule.name) + ".xm");
        Song* song = rule.build();
        const std::size_t ticks = static_cast<std::size_t>(song->patterns[0].rows) * static_cast<std::size_t>(song->defaultSpeed);
        const std::vector<std::uint8_t> bytes = writeXm(*song, rule.name);
        releaseSong(song);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        auto measure = [&](const std::vector<float>& x) { return rule.pitch ? tickFrequencies(x) : tickLevels(x); };
        const std::vector<double> ours = measure(renderOurs(path, dir));
        std::printf("%s\n%s\n", rule.name, row("  ours   ", ours, ticks).c_str());
        for (Oracle oracle : {Oracle::xmp, Oracle::openmpt}) {
            const std::vector<double> theirs = measure(renderWith(oracle, path, dir));
            std::printf("%s\n", row(oracle == Oracle::xmp ? "  xmp    " : "  openmpt", theirs, ticks).c_str());
            std::vector<std::size_t> differ = tickDifferences(ours, theirs, rule.pitch, oracle == Oracle::xmp ? 0 : 2);
            differ.erase(std::remove_if(differ.begin(), differ.end(), [&](std::size_t t) { return t >= ticks; }), differ.end());
            std::string list;
            for (std::size_t t : differ) list += " " + std::to_string(t);
            EXPECT_TRUE(differ.empty()) << rule.name << (oracle == Oracle::xmp ? " / xmp" : " / openmpt123")
                                        << ": ticks that differ:" << list;
        }
    }
}
}  // namespace
}  // namespace vandrix
