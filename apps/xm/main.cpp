// vandrix-xm: prints an XM module's structure, renders it to a WAV file, or plays it live, all on the
// demo's own music engine.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "apps/xm/xm_player.h"
#include "command_line.h"
#include "music/output.h"
#include "platform/wave_device.h"
#if VANDRIX_XM_LIVE
#endif

namespace {

using namespace vandrix;

#if VANDRIX_XM_LIVE
volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) { interrupted = 1; }
#endif

constexpr const char* kProgram = "vandrix-xm";

int help() {
    std::printf(
        "usage: vandrix-xm info FILE\n"
        "       vandrix-xm render FILE OUT.wav [--seconds S]\n"
        "       vandrix-xm play FILE\n"
        "\n"
        "info    prints the structure of the XM module FILE\n"
        "render  writes its audio, 44100 Hz 16-bit stereo, to OUT.wav: one pass of the song, or S\n"
        "        seconds (a plain number from 0 to %u)\n"
        "play    plays it on the sound device\n",
        xm::kMaxPassSeconds);
    return 0;
}

int fail(const std::string& file, const std::string& reason) {
    std::fprintf(stderr, "vandrix-xm: %s: %s\n", file.c_str(), reason.c_str());
    return 1;
}

Song* load(const std::string& file, std::string* error) {
    *error = inputFileProblem(file);
    if (!error->empty()) return nullptr;
    std::string warning;
    Song* song = xm::loadFile(file, error, &warning);
    if (song && !warning.empty()) std::fprintf(stderr, "vandrix-xm: %s: warning: %s\n", file.c_str(), warning.c_str());
    return song;
}

int info(const std::string& file) {
    std::string error;
    Song* song = load(file, &error);
    if (!song) return fail(file, error);
    std::fputs(xm::describe(*song).c_str(), stdout);
    releaseSong(song);
    return 0;
}

int render(const std::string& file, const std::string& out, double seconds) {
    std::string error;
    Song* song = load(file, &error);
    if (!song) return fail(file, error);
    // The WAV would replace the song it is made from.
    std::string problem = sameFile(file, out) ? "is the song being rendered; give another name for the WAV"
                                              : outputFileProblem(out);
    if (!problem.empty()) {
        releaseSong(song);
        return fail(out, problem);
    }
    xm::RenderOptions options;
    options.seconds = seconds;
    options.progress = isatty(STDERR_FILENO) != 0;
    std::uint64_t frames = 0;
    const bool ok = xm::renderWav(song, out, options, &error, &frames);
    freeSong(song);
    if (!ok) return fail(out, error);
    std::fprintf(stderr, "vandrix-xm: wrote %s (%.2f s)\n", out.c_str(), frames / 44100.0);
    return 0;
}

int play(const std::string& file) {
    if (const std::string problem = inputFileProblem(file); !problem.empty()) return fail(file, problem);
#if VANDRIX_XM_LIVE
    std::string error;
    Song* song = load(file, &error);
    if (!song) return fail(file, error);
    useMemoryFile(nullptr, 0);  // the output opens only with the song-file callbacks registered
    if (!openOutput(44100)) {
        freeSong(song);
        return fail(file, "cannot open the audio output");
    }
    if (waveDeviceIsSilent()) std::fprintf(stderr, "vandrix-xm: no audio device; playing silently in real time\n");
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    xm::trackPass(song);
    startPlayback(song);
    const std::uint64_t cap = static_cast<std::uint64_t>(xm::kMaxPassSeconds) * 44100;
    const bool terminal = isatty(STDERR_FILENO) != 0;
    while (!interrupted) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::uint64_t frames = waveDevicePosition() / 4;
        const std::int64_t end = xm::passEndFrame();
        if ((end >= 0 && frames >= static_cast<std::uint64_t>(end)) || frames >= cap) break;
        if (terminal) {
            const std::int32_t index = audioOutput.playIndex.load();
            const BlockStamp& stamp = audioOutput.blockStamps[index];
            const double t = frames / 44100.0;
            std::fprintf(stderr, "\r  %2d:%04.1f  order %3d/%d  row %3d ", static_cast<int>(t / 60),
                         t - 60 * static_cast<int>(t / 60), stamp.orderPos.load(), song->songLength, stamp.row.load());
            std::fflush(stderr);
        }
    }
    if (terminal) std::fputc('\n', stderr);
    freeSong(song);
    closeOutput();
    return interrupted ? 130 : 0;
#elif VANDRIX_XM_LIVE_HELPER
    // Live playback needs SDL, whose libraries take longer to load than a whole render of a short
    // song: it lives in vandrix-xm-live, beside this program, which takes over the process.
    std::error_code code;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", code);
    if (code) return fail(file, "cannot find vandrix-xm-live: " + code.message());
    std::string helper = (self.parent_path() / "vandrix-xm-live").string();
    std::string command = "play";
    std::string argument = file;
    char* const arguments[] = {helper.data(), command.data(), argument.data(), nullptr};
    execv(helper.c_str(), arguments);
    return fail(file, "cannot start " + helper + ": " + std::strerror(errno));
#else
    return fail(file, "live playback needs the sdl build (configure with -DVANDRIX_PLATFORM=sdl)");
#endif
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return help();
    }
    if (argc < 2) return usageError(kProgram, "give a command: info, render or play");
    const std::string command = argv[1];
    if (command != "info" && command != "render" && command != "play")
        return usageError(kProgram, "unknown command '" + command + "'");
    if (command != "render") {
        if (argc != 3) return usageError(kProgram, command + " takes one FILE");
        return command == "info" ? info(argv[2]) : play(argv[2]);
    }
    if (argc != 4 && argc != 6) return usageError(kProgram, "render takes FILE OUT.wav [--seconds S]");
    double seconds = -1;
    if (argc == 6) {
        if (std::string(argv[4]) != "--seconds") return usageError(kProgram, "unknown option '" + std::string(argv[4]) + "'");
        if (!parsePlainNumber(argv[5], &seconds) || seconds > xm::kMaxPassSeconds) {
            return usageError(kProgram, "--seconds takes a plain number from 0 to " + std::to_string(xm::kMaxPassSeconds) +
                                            ", not '" + std::string(argv[5]) + "'");
        }
    }
    return render(argv[2], argv[3], seconds);
}
