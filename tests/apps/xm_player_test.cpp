#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "apps/xm/xm_player.h"
#include "music/output.h"
#include "xm_writer.h"

namespace vandrix {
namespace {

namespace fs = std::filesystem;

// A folder of its own for each test: CTest may run the tests of this program side by side.
fs::path outputDir() {
    const char* dir = std::getenv("VANDRIX_TEST_OUTPUT");
    fs::path path = fs::path(dir ? dir : ".") / "xm_player" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(path);
    return path;
}

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Two orders of a 4-row pattern at speed 6 and 125 BPM: one pass is 8 rows of 6 x 882 frames. The
// restart position 1 sends playback back to the second order.
std::vector<std::uint8_t> twoOrderSong(std::uint8_t lastRowEffect = 0, std::uint8_t lastRowParam = 0) {
    Song* song = newSong(2, 6, 125);
    addPattern(song, 4);
    const std::uint8_t orders[] = {0, 0};
    setOrders(song, orders, 1);
    addInstrument(song);
    std::vector<std::int16_t> wave(256);
    for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<std::int16_t>(i < 128 ? 8000 : -8000);
    Sample* sample = addSample(song, 1, wave, 8);
    setSampleLoop(sample, kLoopForward, 0, 256);
    setCell(song, 0, 0, 0, 49, 1);
    setCell(song, 0, 2, 1, 56, 1, 0x30);
    setCell(song, 0, 3, 0, 0, 0, 0, lastRowEffect, lastRowParam);
    std::vector<std::uint8_t> bytes = writeXm(*song, "two orders");
    releaseSong(song);
    return bytes;
}

// Runs vandrix-xm with `arguments`; "--timeout-guard " in front ends a program that still runs
// after 20 seconds (a test of something that must not wait).
int run(std::string arguments, std::string* errorText = nullptr) {
    const fs::path err = outputDir() / "stderr.txt";
    std::string guard;
    if (arguments.rfind("--timeout-guard ", 0) == 0) {
        guard = "timeout 20 ";
        arguments.erase(0, 16);
    }
    const std::string command = guard + std::string(VANDRIX_XM_BINARY) + " " + arguments + " >/dev/null 2>" + err.string();
    const int status = std::system(command.c_str());
    if (errorText) {
        const std::vector<std::uint8_t> text = readFile(err);
        errorText->assign(text.begin(), text.end());
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a shell command writes on its standard output.
std::string shellOutput(const std::string& command) {
    std::string text;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

TEST(XmPlayerTest, RendersOnePassAndStops) {
    const fs::path song = outputDir() / "two.xm";
    writeFile(song, twoOrderSong());
    std::string error;
    Song* loaded = xm::loadFile(song.string(), &error);
    ASSERT_NE(loaded, nullptr) << error;
    std::uint64_t frames = 0;
    ASSERT_TRUE(xm::renderWav(loaded, (outputDir() / "two.wav").string(), {}, &error, &frames)) << error;
    freeSong(loaded);
    EXPECT_EQ(frames, 8u * 6 * 882);
    EXPECT_EQ(readFile(outputDir() / "two.wav").size(), 44 + frames * 4);
}

// The frames of one pass of a 4-row pattern at speed 1 whose channel has E6x at the given rows
// (0 where none): written, loaded and rendered as vandrix-xm renders it.
std::uint64_t loopPassFrames(const std::vector<std::uint8_t>& loopParams) {
    Song* song = newSong(1, 1, 125);
    addPattern(song, 4);
    const std::uint8_t orders[] = {0};
    setOrders(song, orders);
    for (std::size_t row = 0; row < loopParams.size(); ++row) {
        if (loopParams[row]) setCell(song, 0, static_cast<std::int32_t>(row), 0, 0, 0, 0, 0x0e, loopParams[row]);
    }
    const fs::path path = outputDir() / "loop.xm";
    writeFile(path, writeXm(*song, "loop"));
    releaseSong(song);
    std::string error;
    Song* loaded = xm::loadFile(path.string(), &error);
    EXPECT_NE(loaded, nullptr) << error;
    if (!loaded) return 0;
    std::uint64_t frames = 0;
    EXPECT_TRUE(xm::renderWav(loaded, (outputDir() / "loop.wav").string(), {}, &error, &frames)) << error;
    freeSong(loaded);
    return frames;
}

TEST(XmPlayerTest, PatternLoopsAndThePass) {
    // E60 on row 1 and E61 on row 3 replay rows 1 to 3 once: 4 + 3 rows, and the pass goes on.
    EXPECT_EQ(loopPassFrames({0, 0x60, 0, 0x61}), 7u * 882);
    // E61 on rows 1 and 2 share one counter: row 1 counts it down to 0 and row 2 starts it again, so
    // the loop never ends. Rows 0 1 0 1 2 play; the next start of row 0 repeats one before it (the
    // same row with the same loop state), and the pass ends there rather than at the time limit.
    EXPECT_EQ(loopPassFrames({0, 0x61, 0x61, 0}), 5u * 882);
}

TEST(XmPlayerTest, RenderIsByteIdenticalAndHonoursSeconds) {
    const fs::path song = outputDir() / "two.xm";
    writeFile(song, twoOrderSong());
    const fs::path a = outputDir() / "a.wav";
    const fs::path b = outputDir() / "b.wav";
    ASSERT_EQ(run("render " + song.string() + " " + a.string() + " --seconds 3.5"), 0);
    ASSERT_EQ(run("render " + song.string() + " " + b.string() + " --seconds 3.5"), 0);
    const std::vector<std::uint8_t> first = readFile(a);
    EXPECT_EQ(first.size(), 44u + 154350u * 4);
    EXPECT_EQ(first, readFile(b));
    bool sound = false;
    for (std::size_t i = 44; i < first.size(); ++i) sound = sound || first[i] != 0;
    EXPECT_TRUE(sound);
}

// A song of three orders with a tempo change, a pattern break, pitch effects and volume slides.
std::vector<std::uint8_t> oracleSong() {
    Song* song = newSong(4, 6, 125);
    addPattern(song, 32);
    addPattern(song, 16);
    const std::uint8_t orders[] = {0, 1, 0};
    setOrders(song, orders);
    addInstrument(song);
    addInstrument(song);
    std::vector<std::int16_t> saw(100);
    for (std::size_t i = 0; i < saw.size(); ++i) saw[i] = static_cast<std::int16_t>(i * 600 - 30000);
    Sample* a = addSample(song, 1, saw);
    setSampleLoop(a, kLoopForward, 0, 100);
    std::vector<std::int16_t> square(64);
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = static_cast<std::int16_t>(i < 32 ? 12000 : -12000);
    Sample* b = addSample(song, 2, square, 8);
    setSampleLoop(b, kLoopPingPong, 8, 48);
    const std::uint8_t effects[][2] = {{0x00, 0x47}, {0x04, 0x36}, {0x0a, 0x01}, {0x03, 0x20}, {0x01, 0x02}, {0x00, 0x00}};
    for (int p = 0; p < 2; ++p) {
        for (int r = 0; r < (p ? 16 : 32); r += 2) {
            for (int c = 0; c < 4; ++c) {
                if ((r / 2 + c) % 3 == 0) continue;
                const auto& e = effects[(r / 2 + c * 5) % 6];
                setCell(song, p, r, c, static_cast<std::uint8_t>(37 + (r * 3 + c * 7) % 24), static_cast<std::uint8_t>(1 + c % 2),
                        static_cast<std::uint8_t>(0x10 + 40 - c * 6), e[0], e[1]);
            }
        }
    }
    setCell(song, 1, 8, 3, 0, 0, 0, 0x0f, 0x90);   // 144 BPM from here
    setCell(song, 0, 24, 2, 0, 0, 0, 0x0d, 0x00);  // break after 25 rows
    std::vector<std::uint8_t> bytes = writeXm(*song, "oracle");
    releaseSong(song);
    return bytes;
}

std::vector<std::int16_t> wavLeft(const fs::path& path) {
    const std::vector<std::uint8_t> bytes = readFile(path);
    std::vector<std::int16_t> left;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::uint32_t size = bytes[at + 4] | (bytes[at + 5] << 8) | (bytes[at + 6] << 16) | (static_cast<std::uint32_t>(bytes[at + 7]) << 24);
        if (std::memcmp(&bytes[at], "data", 4) == 0) {
            const std::size_t end = std::min<std::size_t>(bytes.size(), at + 8 + size);
            for (std::size_t i = at + 8; i + 3 < end; i += 4) left.push_back(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8)));
            break;
        }
        at += 8 + size;
    }
    return left;
}

// Another XM player as an oracle: the same song must last as long, follow the same loudness
// curve and the same pitches (counted as zero crossings), whatever the two mixers' levels are.
TEST(XmPlayerTest, AgreesWithAnotherPlayer) {
    if (std::system("command -v xmp >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmp is not installed";
    const fs::path song = outputDir() / "oracle.xm";
    writeFile(song, oracleSong());
    const fs::path ours = outputDir() / "ours.wav";
    const fs::path theirs = outputDir() / "theirs.wav";
    ASSERT_EQ(run("render " + song.string() + " " + ours.string()), 0);
    const std::string command = "xmp --nocmd --norc -q -d wav -o " + theirs.string() + " -f 44100 -i linear " + song.string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<std::int16_t> a = wavLeft(ours);
    const std::vector<std::int16_t> b = wavLeft(theirs);
    ASSERT_GT(a.size(), 44100u * 5);
    EXPECT_NEAR(static_cast<double>(a.size()) / b.size(), 1.0, 0.01);
    const std::size_t window = 4410;
    std::vector<double> ra, rb;
    double crossingsA = 0, crossingsB = 0;
    for (std::size_t at = 0; at + window <= std::min(a.size(), b.size()); at += window) {
        double sa = 0, sb = 0;
        for (std::size_t i = at; i < at + window; ++i) {
            sa += static_cast<double>(a[i]) * a[i];
            sb += static_cast<double>(b[i]) * b[i];
            if (i > at) {
                crossingsA += (a[i - 1] < 0) != (a[i] < 0);
                crossingsB += (b[i - 1] < 0) != (b[i] < 0);
            }
        }
        ra.push_back(std::sqrt(sa / window));
        rb.push_back(std::sqrt(sb / window));
    }
    const double n = static_cast<double>(ra.size());
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < ra.size(); ++i) {
        ma += ra[i] / n;
        mb += rb[i] / n;
    }
    double cov = 0, va = 0, vb = 0;
    for (std::size_t i = 0; i < ra.size(); ++i) {
        cov += (ra[i] - ma) * (rb[i] - mb);
        va += (ra[i] - ma) * (ra[i] - ma);
        vb += (rb[i] - mb) * (rb[i] - mb);
    }
    EXPECT_GT(cov / std::sqrt(va * vb), 0.95);
    EXPECT_NEAR(crossingsA / crossingsB, 1.0, 0.05);
}

TEST(XmPlayerTest, InfoDescribesTheSong) {
    const fs::path song = outputDir() / "jump.xm";
    writeFile(song, twoOrderSong(0x0b, 0x00));
    // The summary first, as the program prints it, from a file and from standard input.
    for (const std::string& from : {song.string(), "- < " + song.string()}) {
        const std::string text = shellOutput(std::string(VANDRIX_XM_BINARY) + " info " + from);
        EXPECT_EQ(text.substr(0, text.find("frequencies")),
                  "title          two orders\n"
                  "tracker        Vandrix\n"
                  "channels       2\n"
                  "duration       0:00.48 (one pass)\n")
            << from << "\n" << text;
        for (const char* part : {"linear", "6, 125", "orders         2 (restart at 1)", "0: 4 rows",
                                 "256 values, 8-bit, forward loop 0+256", "B position jump"}) {
            EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
        }
    }
    // A header's texts reach a terminal as printable text only.
    std::vector<std::uint8_t> bytes = twoOrderSong();
    std::memcpy(&bytes[17], "\x1b[2Jtitle\x07", 11);
    writeFile(song, bytes);
    const std::string text = shellOutput(std::string(VANDRIX_XM_BINARY) + " info " + song.string());
    EXPECT_EQ(text.substr(0, text.find('\n')), "title          ?[2Jtitle?") << text;

    // A song with no end before the cap says so.
    const fs::path endless = outputDir() / "endless.xm";
    Song* made = newSong(1, 31, 32);
    addPattern(made, 256);
    const std::uint8_t orders[] = {0, 0};
    setOrders(made, orders, 0);
    writeFile(endless, writeXm(*made, "long"));
    releaseSong(made);
    std::string error;
    Song* loaded = xm::loadFile(endless.string(), &error);
    ASSERT_NE(loaded, nullptr) << error;
    bool ends = true;
    const std::uint64_t frames = xm::passLength(loaded, &ends);
    releaseSong(loaded);
    // 256 rows of 31 ticks at 32 BPM (3445 frames a tick) last 10:20 an order: the cap comes first.
    EXPECT_FALSE(ends);
    EXPECT_EQ(frames, static_cast<std::uint64_t>(xm::kMaxPassSeconds) * 44100);
    EXPECT_NE(shellOutput(std::string(VANDRIX_XM_BINARY) + " info " + endless.string())
                  .find("duration       15:00.00 or more (no pass ends before it)"),
              std::string::npos);
}

// The WAV through real pipes: to standard output, with the song from standard input, the header
// written up front with the sizes of what follows, and the same bytes as a render to a file.
TEST(XmPlayerTest, RendersThroughPipes) {
    const fs::path dir = outputDir();
    const fs::path song = dir / "two.xm";
    writeFile(song, twoOrderSong());
    const std::string x = VANDRIX_XM_BINARY;
    const std::string s = song.string();
    struct Case {
        std::string command;  // a shell pipeline; its output goes through one more pipe to piped.wav
        std::string file;     // the same render to a file
    };
    const Case cases[] = {
        {x + " render " + s + " -", "render " + s + " OUT"},
        {"cat " + s + " | " + x + " render - -", "render " + s + " OUT"},
        {x + " render -s 0:02.5 " + s + " -", "render " + s + " OUT --seconds 2.5"},
        {x + " render " + s + " - --seconds=0", "render " + s + " OUT --seconds 0"},
    };
    const fs::path piped = dir / "piped.wav";
    const fs::path file = dir / "file.wav";
    for (const Case& c : cases) {
        fs::remove(piped);
        fs::remove(file);
        const int status = std::system((c.command + " 2>/dev/null | cat > " + piped.string()).c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.command;
        std::string fileCommand = c.file;
        fileCommand.replace(fileCommand.find("OUT"), 3, file.string());
        ASSERT_EQ(run(fileCommand), 0) << fileCommand;
        const std::vector<std::uint8_t> bytes = readFile(piped);
        ASSERT_GE(bytes.size(), 44u) << c.command;
        EXPECT_EQ(bytes, readFile(file)) << c.command;
        auto u32 = [&](std::size_t at) {
            return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
        };
        EXPECT_EQ(u32(4), bytes.size() - 8) << c.command;
        EXPECT_EQ(u32(40), bytes.size() - 44) << c.command;
    }
    // A player on the other end of the pipe takes it as it is.
    if (std::system("command -v ffmpeg >/dev/null 2>&1") == 0) {
        const std::string text = shellOutput(x + " render -q " + s + " - | ffmpeg -hide_banner -nostats -i pipe:0 -f null - 2>&1");
        EXPECT_NE(text.find("pcm_s16le, 44100 Hz, stereo"), std::string::npos) << text;
        EXPECT_NE(text.find("time=00:00:00.96"), std::string::npos) << text;
    }
}

// Runs the program on a terminal of its own (a pseudo-terminal) and returns what it wrote there.
std::string onTerminal(const std::vector<std::string>& args, int* status) {
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the program has closed its end
        }
    }
    close(master);
    waitpid(pid, status, 0);
    return text;
}

// On a terminal, play shows one line, redrawn in place: the time, the order, the pattern and the
// row; -q leaves it out, and so does an output that is no terminal. render refuses to write a WAV
// onto a terminal, and no command reads a song from one.
TEST(XmPlayerTest, PlayShowsItsPositionOnATerminal) {
    const fs::path song = outputDir() / "two.xm";
    writeFile(song, twoOrderSong());
    int status = 0;
    const std::string shown = onTerminal({VANDRIX_XM_BINARY, "play", song.string()}, &status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    // Drawn every 50 ms while the song lasts (0.96 s); a loaded machine may draw fewer.
    const std::regex line("\r0:00\\.[0-9] / 0:00\\.9  order [01]/2  pattern 0  row [0-3]\x1b\\[K");
    const auto draws = std::distance(std::sregex_iterator(shown.begin(), shown.end(), line), std::sregex_iterator());
    EXPECT_GE(draws, 3) << shown;
    // One line: the redraws go back to its start, and one new line ends it.
    const std::string kept = shown.substr(0, shown.find("vandrix-xm: no audio device"));
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n') - (kept.size() < shown.size() ? 1 : 0), 1) << shown;

    const std::string quiet = onTerminal({VANDRIX_XM_BINARY, "-q", "play", song.string()}, &status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << quiet;
    EXPECT_EQ(quiet.find("order"), std::string::npos) << quiet;

    std::string errors;
    EXPECT_EQ(run("play --quiet - < " + song.string(), &errors), 0) << errors;
    EXPECT_EQ(run("play " + song.string(), &errors), 0) << errors;
    EXPECT_EQ(errors.find("order"), std::string::npos) << errors;

    const std::string refused = onTerminal({VANDRIX_XM_BINARY, "render", song.string(), "-"}, &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << refused;
    EXPECT_NE(refused.find("standard output is a terminal"), std::string::npos) << refused;
    EXPECT_EQ(refused.find("RIFF"), std::string::npos) << refused;
    // Nor is a song read from a terminal.
    const std::string typed = onTerminal({VANDRIX_XM_BINARY, "info", "-"}, &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << typed;
    EXPECT_NE(typed.find("standard input: is a terminal"), std::string::npos) << typed;
}

TEST(XmPlayerTest, BadInputGivesOneClearErrorLine) {
    const fs::path dir = outputDir();
    std::vector<std::uint8_t> truncated = twoOrderSong();
    truncated.resize(300);
    writeFile(dir / "truncated.xm", truncated);
    writeFile(dir / "empty.xm", {});
    writeFile(dir / "text.xm", std::vector<std::uint8_t>(500, 'a'));
    struct Case {
        std::string arguments, message;
        int status;
    };
    const Case cases[] = {
        {"info " + (dir / "missing.xm").string(), "missing.xm: No such file or directory", 1},
        {"info " + (dir / "truncated.xm").string(), "truncated.xm: truncated file", 1},
        {"info " + (dir / "empty.xm").string(), "empty.xm: empty file", 1},
        {"info " + (dir / "text.xm").string(), "text.xm: not an XM module", 1},
        {"render " + (dir / "text.xm").string() + " " + (dir / "x.wav").string(), "not an XM module", 1},
        {"render " + (dir / "two.xm").string() + " /nonexistent/dir/x.wav", "cannot write", 1},
        {"render " + (dir / "two.xm").string() + " x.wav --seconds -3", "--seconds", 2},
        {"frobnicate x", "unknown command 'frobnicate'", 2},
    };
    writeFile(dir / "two.xm", twoOrderSong());
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(run(c.arguments, &text), c.status) << c.arguments;
        EXPECT_NE(text.find(c.message), std::string::npos) << c.arguments << ": " << text;
        if (c.status == 1) {
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        }
    }
}

// Inputs that are not regular files are named for what they are, at once: a FIFO that nobody writes
// to does not hold the program (the command is cut off after 20 s should it wait), and a device is
// not read as an empty file.
TEST(XmPlayerTest, InputThatIsNotARegularFileIsRefusedAtOnce) {
    const fs::path dir = outputDir();
    const fs::path fifo = dir / "fifo.xm";
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    writeFile(dir / "two.xm", twoOrderSong());
    struct Case {
        std::string arguments, message;
    };
    const Case cases[] = {
        {"info /dev/zero", "/dev/zero: is a device, not a regular file"},
        {"info " + fifo.string(), "fifo.xm: is a FIFO, not a regular file"},
        {"render " + fifo.string() + " " + (dir / "x.wav").string(), "fifo.xm: is a FIFO, not a regular file"},
        {"play " + fifo.string(), "fifo.xm: is a FIFO, not a regular file"},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(run("--timeout-guard " + c.arguments, &text), 1) << c.arguments;
        EXPECT_NE(text.find(c.message), std::string::npos) << c.arguments << ": " << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
    EXPECT_FALSE(fs::exists(dir / "x.wav"));
    // The song loader on its own: the same reasons.
    std::string error;
    EXPECT_EQ(xm::loadFile(fifo.string(), &error), nullptr);
    EXPECT_EQ(error, "is a FIFO, not a regular file");
    EXPECT_EQ(xm::loadFile("/dev/zero", &error), nullptr);
    EXPECT_EQ(error, "is a device, not a regular file");
    fs::remove(fifo);
}

TEST(XmPlayerTest, CommandLineIsCheckedStrictly) {
    const fs::path dir = outputDir();
    const fs::path song = dir / "two.xm";
    const std::vector<std::uint8_t> bytes = twoOrderSong();
    writeFile(song, bytes);
    fs::create_directories(dir / "sub");
    fs::remove(dir / "link.xm");
    fs::create_symlink(fs::absolute(song), dir / "link.xm");
    fs::remove(dir / "hard.xm");
    fs::create_hard_link(song, dir / "hard.xm");
    const std::string s = song.string();
    const std::string out = (dir / "out.wav").string();
    fs::remove(out);
    struct Case {
        std::string arguments, message;
        int status;
    };
    const Case cases[] = {
        // The output is the input: by its own name, through another path, a symbolic and a hard link.
        {"render " + s + " " + s, "two.xm: is the song being rendered", 1},
        {"render " + s + " " + (dir / "sub" / ".." / "two.xm").string(), "is the song being rendered", 1},
        {"render " + s + " " + (dir / "link.xm").string(), "link.xm: is the song being rendered", 1},
        {"render " + (dir / "hard.xm").string() + " " + s, "is the song being rendered", 1},
        // Directories.
        {"info " + dir.string(), dir.filename().string() + ": is a directory", 1},
        {"play " + dir.string(), "is a directory", 1},
        {"render " + dir.string() + " " + out, "is a directory", 1},
        {"render " + s + " " + (dir / "sub").string(), "sub: is a directory", 1},
        // Numbers: plain non-negative decimals only.
        {"render " + s + " " + out + " --seconds ''", "--seconds takes a time from 0 to 900 seconds", 2},
        {"render " + s + " " + out + " --seconds 0x10", "not '0x10'", 2},
        {"render " + s + " " + out + " --seconds ' 5'", "not ' 5'", 2},
        {"render " + s + " " + out + " --seconds '5 '", "not '5 '", 2},
        {"render " + s + " " + out + " --seconds 1e2", "not '1e2'", 2},
        {"render " + s + " " + out + " --seconds +5", "not '+5'", 2},
        {"render " + s + " " + out + " --seconds 5.", "not '5.'", 2},
        {"render " + s + " " + out + " --seconds .5", "not '.5'", 2},
        {"render " + s + " " + out + " --seconds inf", "not 'inf'", 2},
        {"render " + s + " " + out + " --seconds 900.5", "not '900.5'", 2},
        {"render " + s + " " + out + " --seconds 15:00.5", "not '15:00.5'", 2},
        {"render " + s + " " + out + " -s 1:5", "-s takes a time", 2},
        // Usage errors: one line and a hint.
        {"", "give a command", 2},
        {"info", "info takes one FILE", 2},
        {"render " + s, "render takes FILE OUT.wav", 2},
        {"render " + s + " " + out + " --length 3", "unknown option '--length'", 2},
        {"render " + s + " " + out + " --seconds", "option '--seconds' needs a value", 2},
        {"render " + s + " " + out + " -x", "unknown option '-x'", 2},
        {"render " + s + " " + out + " --quiet=1", "option '--quiet' takes no value", 2},
        {"info -s 3 " + s, "-s goes with render", 2},
        {"info " + s + " " + s, "info takes one FILE", 2},
        {"render " + s + " " + out + " extra", "render takes FILE OUT.wav", 2},
        {"draw " + s, "unknown command 'draw'", 2},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(run(c.arguments, &text), c.status) << c.arguments;
        EXPECT_NE(text.find(c.message), std::string::npos) << c.arguments << ": " << text;
        if (c.status == 2) {
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
            EXPECT_NE(text.find("Try 'vandrix-xm --help'."), std::string::npos) << text;
        } else {
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        }
        EXPECT_EQ(readFile(song), bytes) << c.arguments;
        EXPECT_FALSE(fs::exists(dir / "out.wav")) << c.arguments;
    }
    // The times that are accepted, in every place and form an option takes.
    struct Accepted {
        std::string arguments;
        double seconds;
    };
    const Accepted accepted[] = {
        {"render " + s + " " + out + " --seconds 0", 0},
        {"render " + s + " " + out + " --seconds 0.25", 0.25},
        {"render " + s + " " + out + " --seconds=2", 2},
        {"--seconds 0:01.5 render " + s + " " + out, 1.5},
        {"render -s 0:00.5 " + s + " " + out, 0.5},
        {"render " + s + " -qs1 " + out, 1},
        {"render " + s + " " + out + " --sec 0.75", 0.75},
    };
    for (const Accepted& a : accepted) {
        EXPECT_EQ(run(a.arguments), 0) << a.arguments;
        EXPECT_EQ(fs::file_size(out), 44u + 4u * static_cast<std::uint64_t>(std::llround(a.seconds * 44100)))
            << a.arguments;
    }
    EXPECT_EQ(shellOutput(std::string(VANDRIX_XM_BINARY) + " -h").rfind("usage: vandrix-xm info FILE\n", 0), 0u);
    EXPECT_EQ(shellOutput(std::string(VANDRIX_XM_BINARY) + " render --version x y").rfind("vandrix-xm 0.", 0), 0u);
    EXPECT_EQ(run("-V"), 0);
}

TEST(XmPlayerTest, AFullDiskLeavesNoWavUnderTheFinalName) {
    // Files are capped at 64 KiB, as a full disk would stop them; the 2-second WAV needs 353 KB. The
    // signal a process gets at the cap is ignored, so the write fails as on a full disk.
    const fs::path dir = outputDir();
    const fs::path song = dir / "two.xm";
    writeFile(song, twoOrderSong());
    const fs::path out = dir / "full.wav";
    fs::remove(out);
    const fs::path err = dir / "stderr.txt";
    const std::string command = "sh -c \"trap '' XFSZ; ulimit -f 128; exec " + std::string(VANDRIX_XM_BINARY) + " render " +
                                song.string() + " " + out.string() + " --seconds 2\" >/dev/null 2>" + err.string();
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::vector<std::uint8_t> text = readFile(err);
    const std::string message(text.begin(), text.end());
    EXPECT_NE(message.find("full.wav: cannot write: File too large"), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(out));
    // Nor is the temporary file left beside it.
    auto names = [&dir] {
        std::vector<std::string> list;
        for (const auto& entry : fs::directory_iterator(dir)) list.push_back(entry.path().filename().string());
        std::sort(list.begin(), list.end());
        return list;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"stderr.txt", "two.xm"}));
    // Without the cap the same render is written whole under its name.
    EXPECT_EQ(run("render " + song.string() + " " + out.string() + " --seconds 2"), 0);
    EXPECT_EQ(fs::file_size(out), 44u + 4u * 2u * 44100u);
    EXPECT_EQ(names(), (std::vector<std::string>{"full.wav", "stderr.txt", "two.xm"}));
}

// What `render` writes its WAV over: a FIFO and a device are written in place, a symbolic link is
// followed to its file, and no file but the output is touched.
TEST(XmPlayerTest, RenderWritesThroughWhatTheOutputNames) {
    const fs::path dir = outputDir();
    const fs::path song = dir / "two.xm";
    writeFile(song, twoOrderSong());
    const std::string render = "render " + song.string() + " ";
    constexpr std::size_t kWavBytes = 44 + 4 * 22050;

    // A FIFO with a reader waiting: the reader gets the WAV and the FIFO stays. The test holds the
    // FIFO open for writing too, so that the reader sees its end only once the program has gone.
    const fs::path fifo = dir / "fifo.wav";
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const int holder = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    std::vector<std::uint8_t> received;
    std::thread reader([&] {
        const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        std::uint8_t buffer[65536];
        for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;) received.insert(received.end(), buffer, buffer + n);
        if (fd >= 0) close(fd);
    });
    std::string text;
    EXPECT_EQ(run(render + fifo.string() + " --seconds 0.5", &text), 0) << text;
    close(holder);
    reader.join();
    EXPECT_TRUE(fs::is_fifo(fifo));
    ASSERT_EQ(received.size(), kWavBytes);
    EXPECT_EQ(std::string(received.begin(), received.begin() + 4), "RIFF");
    // A FIFO cannot be rewound for the frame count: the header counts the most the format holds.
    std::uint32_t dataBytes = 0;
    std::memcpy(&dataBytes, received.data() + 40, 4);
    EXPECT_EQ(dataBytes, static_cast<std::uint32_t>((0xffffffffull - 36) / 4 * 4));
    fs::remove(fifo);

    // A character device (a node of /dev/null's kind made here; making one needs root).
    if (geteuid() == 0) {
        const fs::path device = dir / "null.wav";
        fs::remove(device);
        ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        EXPECT_EQ(run(render + device.string() + " --seconds 0.5", &text), 0) << text;
        EXPECT_TRUE(fs::is_character_file(device)) << "the device node was replaced";
        fs::remove(device);
    }

    // Standard output given by name, led to a regular file: the file gets the WAV.
    const fs::path captured = dir / "stdout.wav";
    const std::string command = std::string(VANDRIX_XM_BINARY) + " " + render + "/dev/stdout --seconds 0.5 >" +
                                captured.string() + " 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(fs::file_size(captured), kWavBytes);

    // A symbolic link: its file is written, the link stays; a link to a file not there yet makes it.
    const fs::path real = dir / "real.wav";
    writeFile(real, {1, 2, 3});
    for (const char* name : {"link.wav", "dangling.wav"}) fs::remove(dir / name);
    fs::create_symlink("real.wav", dir / "link.wav");
    fs::remove(dir / "made.wav");
    fs::create_symlink("made.wav", dir / "dangling.wav");
    EXPECT_EQ(run(render + (dir / "link.wav").string() + " --seconds 0.5", &text), 0) << text;
    EXPECT_TRUE(fs::is_symlink(dir / "link.wav"));
    EXPECT_EQ(fs::file_size(real), kWavBytes);
    EXPECT_EQ(run(render + (dir / "dangling.wav").string() + " --seconds 0.5", &text), 0) << text;
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.wav"));
    EXPECT_EQ(fs::file_size(dir / "made.wav"), kWavBytes);
    // A loop of links is an error that names it.
    for (const char* name : {"loop-a.wav", "loop-b.wav"}) fs::remove(dir / name);
    fs::create_symlink("loop-b.wav", dir / "loop-a.wav");
    fs::create_symlink("loop-a.wav", dir / "loop-b.wav");
    EXPECT_EQ(run(render + (dir / "loop-a.wav").string() + " --seconds 0.5", &text), 1);
    EXPECT_NE(text.find("Too many levels of symbolic links"), std::string::npos) << text;

    // The user's own NAME.tmp stays as it is, and a new WAV gets a new file's permissions.
    const fs::path own = dir / "keep.wav";
    fs::remove(own);
    writeFile(dir / "keep.wav.tmp", {'m', 'i', 'n', 'e'});
    EXPECT_EQ(run(render + own.string() + " --seconds 0.5", &text), 0) << text;
    EXPECT_EQ(readFile(dir / "keep.wav.tmp"), (std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}));
    EXPECT_EQ(fs::file_size(own), kWavBytes);
    const mode_t mask = umask(022);
    umask(mask);
    struct stat st {};
    ASSERT_EQ(stat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    // Nothing else is left in the directory.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dangling.wav", "keep.wav", "keep.wav.tmp", "link.wav", "loop-a.wav",
                                               "loop-b.wav", "made.wav", "real.wav", "stderr.txt", "stdout.wav",
                                               "two.xm"}));
}

}  // namespace
}  // namespace vandrix
