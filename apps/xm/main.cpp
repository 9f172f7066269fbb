// vandrix-xm: prints an XM module's structure, renders it to a WAV file, or plays it live, all on the
// demo's own music engine.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "apps/xm/xm_player.h"
#include "command_line.h"
#include "music/output.h"
#include "platform/wave_device.h"
#if VANDRIX_XM_LIVE_HELPER && !defined(VANDRIX_XM_LIVE_FROM_BIN)
// Where vandrix-xm-live is installed, relative to the folder of this program (the install sets it).
#define VANDRIX_XM_LIVE_FROM_BIN "../libexec/vandrix"
#endif

namespace {

using namespace vandrix;

#if VANDRIX_XM_LIVE
// Set by the SIGINT and SIGTERM handler; the play loop checks it every 50 ms and then ends with
// status 130.
volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) { interrupted = 1; }
#endif

constexpr const char* kProgram = "vandrix-xm";

// "-" names standard input for a song and standard output for a WAV.
constexpr const char* kStandard = "-";

// Usage goes to standard output and the exit status is 0; the upper bound printed for -s comes
// from xm::kMaxPassSeconds, the same limit main checks.
int help() {
    std::printf(
        "usage: vandrix-xm info FILE\n"
        "       vandrix-xm render [-s TIME] FILE OUT.wav\n"
        "       vandrix-xm play [-q] FILE\n"
        "Plays XM modules with the demo's own music engine. FILE - reads the song from standard\n"
        "input, OUT.wav - writes the WAV to standard output (vandrix-xm render song.xm - | aplay).\n"
        "\n"
        "  info      the song's title, the tracker that wrote it, its channels and the length of\n"
        "            one pass, then its structure\n"
        "  render    writes its audio, 44100 Hz 16-bit stereo, to OUT.wav: one pass of the song\n"
        "  play      plays it on the sound device, with its position on a terminal\n"
        "\n"
        "  -s, --seconds TIME  render this long instead of one pass: seconds or minutes and\n"
        "                      seconds (90, 90.5 or 1:30.5), at most %u seconds\n"
        "  -q, --quiet         no progress or position line\n"
        "  -h, --help          show this text\n"
        "  -V, --version       show the program's version\n",
        xm::kMaxPassSeconds);
    return 0;
}

// Every failure is reported on standard error as "vandrix-xm: NAME: reason" and gives exit status
// 1; the name "-" is shown as standard input.
int fail(const std::string& file, const std::string& reason) {
    std::fprintf(stderr, "vandrix-xm: %s: %s\n", file == kStandard ? "standard input" : file.c_str(), reason.c_str());
    return 1;
}

// Null with the reason in *error when no song could be made; a loader warning is printed only when
// a song was made. When names is given, the loaders fill in the title and tracker fields.
Song* load(const std::string& file, std::string* error, xm::SongNames* names = nullptr) {
    std::string warning;
    Song* song = nullptr;
    if (file == kStandard) {
        // A song is not typed in: a terminal there is a mistake, not a wait for the end of input.
        if (isatty(STDIN_FILENO)) {
            *error = "is a terminal; send a song into it (vandrix-xm info - < song.xm)";
            return nullptr;
        }
        song = xm::loadStream(stdin, error, &warning, names);
    } else {
        *error = inputFileProblem(file);
        if (!error->empty()) return nullptr;
        song = xm::loadFile(file, error, &warning, names);
    }
    if (song && !warning.empty())
        std::fprintf(stderr, "vandrix-xm: %s: warning: %s\n", file == kStandard ? "standard input" : file.c_str(),
                     warning.c_str());
    return song;
}

int info(const std::string& file) {
    std::string error;
    xm::SongSummary summary;
    // The names are taken during the load, then one pass is measured on the song before describe,
    // so the summary has its duration and whether the pass ends.
    Song* song = load(file, &error, &summary.names);
    if (!song) return fail(file, error);
    summary.passFrames = xm::passLength(song, &summary.passEnds);
    std::fputs(xm::describe(*song, summary).c_str(), stdout);
    releaseSong(song);
    return 0;
}

int render(const std::string& file, const std::string& out, double seconds, bool quiet) {
    const bool toStandard = out == kStandard;
    // A WAV is no text for a terminal.
    if (toStandard && isatty(STDOUT_FILENO)) return fail(out, "standard output is a terminal; pipe it to a player");
    std::string error;
    Song* song = load(file, &error);
    if (!song) return fail(file, error);
    // The WAV would replace the song it is made from.
    std::string problem = toStandard              ? std::string()
                          : sameFile(file, out) ? "is the song being rendered; give another name for the WAV"
                                                : outputFileProblem(out);
    // The song is released here because fail does not free anything.
    if (!problem.empty()) {
        releaseSong(song);
        return fail(out, problem);
    }
    // Progress is drawn only when standard error is a terminal, since it redraws its line with
    // carriage returns.
    const bool progress = !quiet && isatty(STDERR_FILENO) != 0;
    std::uint64_t frames = 0;
    bool ok = false;
    if (toStandard) {
        // A pipe cannot seek back to the header: the length is found first and the header written
        // with it.
        const std::uint64_t cap = static_cast<std::uint64_t>(xm::kMaxPassSeconds) * 44100;
        // Without -s the stream gets one pass; with it, the time is rounded to frames and capped.
        // For example, -s 1:30.5 gives llround(90.5 * 44100) = 3991050 frames.
        frames = seconds >= 0 ? std::min<std::uint64_t>(static_cast<std::uint64_t>(std::llround(seconds * 44100)), cap)
                              : xm::passLength(song);
        ok = xm::renderWavStream(song, stdout, frames, progress, &error);
    } else {
        xm::RenderOptions options;
        options.seconds = seconds;
        options.progress = progress;
        // To a file, the pass end is found while mixing, and renderWav reports how many frames it
        // wrote.
        ok = xm::renderWav(song, out, options, &error, &frames);
    }
    freeSong(song);
    if (!ok) return fail(toStandard ? "standard output" : out, error);
    // The length is printed from the frames actually written, at 44100 frames a second.
    if (!quiet)
        std::fprintf(stderr, "vandrix-xm: wrote %s (%.2f s)\n", toStandard ? "standard output" : out.c_str(),
                     frames / 44100.0);
    return 0;
}

#if VANDRIX_XM_LIVE
// m:ss.d
std::string clock(double seconds) {
    // Tenths are truncated, not rounded. For example, 75.37 s gives 753 tenths, printed as 753/600
    // = 1, 753/10 % 60 = 15 and 753 % 10 = 3, that is "1:15.3".
    const auto tenths = static_cast<long long>(seconds * 10);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", tenths / 600, tenths / 10 % 60, tenths % 10);
    return text;
}
#endif

int play(const std::string& file, bool quiet, char** argv) {
    // The file is checked before the build-specific paths, so a missing file is reported even in a
    // build that hands over to the helper.
    if (file != kStandard) {
        if (const std::string problem = inputFileProblem(file); !problem.empty()) return fail(file, problem);
    }
#if VANDRIX_XM_LIVE
    (void)argv;
    std::string error;
    Song* song = load(file, &error);
    if (!song) return fail(file, error);
    bool ends = true;
    // When ends is false, no end was found before the cap, and the total is shown with a trailing
    // "+".
    const std::uint64_t length = xm::passLength(song, &ends);
    useMemoryFile(nullptr, 0);  // the output opens only with the song-file callbacks registered
    if (!openOutput(44100)) {
        freeSong(song);
        return fail(file, "cannot open the audio output");
    }
    if (waveDeviceIsSilent()) std::fprintf(stderr, "vandrix-xm: no audio device; playing silently in real time\n");
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    // passLength left the plain tick routine in place, so the pass tracking is installed again to
    // find the end while the song plays.
    xm::trackPass(song);
    startPlayback(song);
    const std::uint64_t cap = static_cast<std::uint64_t>(xm::kMaxPassSeconds) * 44100;
    // One line, redrawn in place, on a terminal only.
    const bool display = !quiet && isatty(STDERR_FILENO) != 0;
    const std::string total = clock(length / 44100.0) + (ends ? "" : "+");
    while (!interrupted) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The device position is divided by 4, the size of one 16-bit stereo frame, to get frames.
        const std::uint64_t frames = waveDevicePosition() / 4;
        const std::int64_t end = xm::passEndFrame();
        // Playback stops at the pass end that passTick finds, at the cap, or on a signal.
        if ((end >= 0 && frames >= static_cast<std::uint64_t>(end)) || frames >= cap) break;
        if (display) {
            // The stamp of the block now playing gives the order position and row; an order
            // outside the table shows pattern 0 instead of reading past it.
            const std::int32_t index = audioOutput.playIndex.load();
            const BlockStamp& stamp = audioOutput.blockStamps[index];
            const int order = stamp.orderPos.load();
            const int pattern = order >= 0 && order < song->songLength ? song->orderTable[order] : 0;
            // "\r" returns to the start of the line and "\033[K" clears what a longer earlier line
            // left to its right.
            std::fprintf(stderr, "\r%s / %s  order %d/%d  pattern %d  row %d\033[K", clock(frames / 44100.0).c_str(),
                         total.c_str(), order, song->songLength, pattern, stamp.row.load());
            std::fflush(stderr);
        }
    }
    if (display) std::fputc('\n', stderr);
    freeSong(song);
    closeOutput();
    // 130 is the usual exit status of a program stopped by SIGINT (128 + 2).
    return interrupted ? 130 : 0;
#elif VANDRIX_XM_LIVE_HELPER
    (void)quiet;
    // Live playback needs SDL, whose libraries take longer to load than a whole render of a short
    // song: it lives in vandrix-xm-live, which takes over the process with the same command line
    // (and the same standard input). The build puts it beside this program; an installed one is in
    // the libexec folder, found from where this program is.
    std::error_code code;
    // /proc/self/exe is the Linux link to this program's own file, from which its folder is found.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", code);
    if (code) return fail(file, "cannot find vandrix-xm-live: " + code.message());
    std::filesystem::path found = self.parent_path() / "vandrix-xm-live";
    // The helper beside this program wins; otherwise the install-relative folder is used, with
    // ".." resolved by lexically_normal.
    if (!std::filesystem::exists(found, code)) {
        found = (self.parent_path() / VANDRIX_XM_LIVE_FROM_BIN / "vandrix-xm-live").lexically_normal();
    }
    std::string helper = found.string();
    // argv[0] is given the helper's path; the rest of the command line passes through unchanged,
    // and so does the standard input.
    argv[0] = helper.data();
    execv(helper.c_str(), argv);
    // execv returns only when it fails, with errno set.
    return fail(file, "cannot start " + helper + ": " + std::strerror(errno));
#else
    (void)quiet;
    (void)argv;
    return fail(file, "live playback needs the sdl build (configure with -DVANDRIX_PLATFORM=sdl)");
#endif
}

// The ids for items that are options; items with any other id are taken as operands in main.
enum Option { kSeconds, kQuiet, kHelp, kVersion };

// The last field says whether the option takes a value; only --seconds does.
const CommandOption kOptions[] = {
    {kSeconds, "seconds", 's', true},
    {kQuiet, "quiet", 'q', false},
    {kHelp, "help", 'h', false},
    {kVersion, "version", 'V', false},
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<CommandItem> items;
    std::string error;
    // Items keep command-line order, so -h or -V acts as soon as the loop reaches it, even when
    // other errors come later.
    if (!parseCommandLine(argc, argv, kOptions, &items, &error)) return usageError(kProgram, error);
    std::vector<std::string> operands;
    // -1 stands for "no -s given", which makes render write one pass.
    double seconds = -1;
    std::string secondsName;
    bool quiet = false;
    for (const CommandItem& item : items) {
        switch (item.id) {
        case kHelp:
            return help();
        case kVersion:
            return printVersion(kProgram);
        case kQuiet:
            quiet = true;
            break;
        case kSeconds:
            // A time that does not parse, or one above kMaxPassSeconds, is a usage error naming
            // the option as it was written.
            if (!parseTime(item.value, &seconds) || seconds > xm::kMaxPassSeconds)
                return usageError(kProgram, item.name + " takes a time from 0 to " + std::to_string(xm::kMaxPassSeconds) +
                                                " seconds (90, 90.5 or 1:30.5), not '" + item.value + "'");
            secondsName = item.name;
            break;
        default:
            // Anything that is not an option is kept in order: the command first, then its files.
            operands.push_back(item.value);
        }
    }
    if (operands.empty()) return usageError(kProgram, "give a command: info, render or play");
    const std::string command = operands[0];
    if (command != "info" && command != "render" && command != "play")
        return usageError(kProgram, "unknown command '" + command + "'");
    // -s only changes render, so giving it with info or play is refused rather than ignored.
    if (!secondsName.empty() && command != "render") return usageError(kProgram, secondsName + " goes with render");
    if (command != "render") {
        if (operands.size() != 2) return usageError(kProgram, command + " takes one FILE (- for standard input)");
        return command == "info" ? info(operands[1]) : play(operands[1], quiet, argv);
    }
    if (operands.size() != 3)
        return usageError(kProgram, "render takes FILE OUT.wav (- for standard input or output)");
    return render(operands[1], operands[2], seconds, quiet);
}
