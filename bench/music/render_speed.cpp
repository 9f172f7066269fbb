// vandrix-render-speed [DIR]: renders a busy 4-channel and 32-channel song of two minutes with the
// demo's engine (through the output's fillBlock on the offline device, as vandrix-xm render does)
// and with xmp and openmpt123 at linear interpolation, 44100 Hz, on the same XM files, one after the
// other in one run. Prints seconds of song per second of wall-clock time and of CPU time.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_songs.h"
#include "music/output.h"
#include "music/songfile.h"

namespace {

using namespace vandrix;
namespace fs = std::filesystem;

struct Timing {
    double wall = 0;
    double cpu = 0;
    bool ok = false;
};

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
}

Timing renderVandrix(const std::vector<std::uint8_t>& bytes, std::uint64_t frames) {
    Timing t;
    const auto start = std::chrono::steady_clock::now();
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    useMemoryFile(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    Song* song = createSong("module");
    if (!song || !openOutput(44100, OutputDevice::manual)) return t;
    startPlayback(song);
    // The pre-fill has mixed the first ring; the rest is refilled block by block as it is played.
    std::uint64_t played = 0;
    const auto block = static_cast<std::uint64_t>(audioOutput.blockLength);
    const std::uint64_t ring = static_cast<std::uint64_t>(audioOutput.ringLength);
    while (played + ring < frames) {
        advanceOutput(static_cast<std::uint32_t>(block));
        played += block;
    }
    freeSong(song);
    closeOutput();
    t.cpu = cpuSeconds(RUSAGE_SELF) - cpu0;
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.ok = true;
    return t;
}

// Runs a program without a shell, its output discarded, so no path given on the command line can
// change what runs.
int runQuietly(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Timing runCommand(const std::vector<std::string>& args) {
    Timing t;
    const auto start = std::chrono::steady_clock::now();
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
    const int status = runQuietly(args);
    t.cpu = cpuSeconds(RUSAGE_CHILDREN) - cpu0;
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.ok = status == 0;
    return t;
}

bool have(const char* program) { return runQuietly({program, "--version"}) == 0; }

template <typename F>
Timing best(int runs, F run) {
    Timing b;
    for (int i = 0; i < runs; ++i) {
        const Timing t = run();
        if (!t.ok) return t;
        if (!b.ok || t.wall < b.wall) b.wall = t.wall;
        if (!b.ok || t.cpu < b.cpu) b.cpu = t.cpu;
        b.ok = true;
    }
    return b;
}

void print(const char* song, const char* engine, double seconds, const Timing& t) {
    if (!t.ok) {
        std::printf("%-12s %-22s %s\n", song, engine, "failed");
        return;
    }
    std::printf("%-12s %-22s %8.1f %10.3f %12.0f %10.3f %12.0f\n", song, engine, seconds, t.wall, seconds / t.wall,
                t.cpu, seconds / std::max(t.cpu, 1e-6));
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "vandrix-render-speed";
    fs::create_directories(dir);
    const int seconds = 120;
    const int runs = 3;
    std::printf("%-12s %-22s %8s %10s %12s %10s %12s\n", "song", "player", "song s", "wall s", "x realtime", "cpu s",
                "x realtime");
    for (std::int16_t channels : {4, 32}) {
        Song* song = bench::busySong(channels, seconds);
        const std::vector<std::uint8_t> bytes = writeXm(*song, "render speed");
        releaseSong(song);
        // Absolute, so that no directory name can be read as an option by the other players.
        const fs::path file = fs::absolute(dir / ("busy" + std::to_string(channels) + ".xm"));
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        const std::uint64_t frames = static_cast<std::uint64_t>(seconds) * 1000 / 120 * 6 * 882;
        const double songSeconds = frames / 44100.0;
        const std::string label = std::to_string(channels) + " channels";
        print(label.c_str(), "vandrix", songSeconds, best(runs, [&] { return renderVandrix(bytes, frames); }));
        if (have("xmp")) {
            const std::vector<std::string> command = {"xmp", "--nocmd", "--norc", "-q", "-d", "file", "-o", "/dev/null",
                                                      "-f", "44100", "-i", "linear", file.string()};
            print(label.c_str(), "xmp -i linear", songSeconds, best(runs, [&] { return runCommand(command); }));
        }
        if (have("openmpt123")) {
            const std::vector<std::string> command = {"openmpt123", "--batch", "--quiet", "--samplerate", "44100",
                                                      "--filter", "2", "--stdout", file.string()};
            print(label.c_str(), "openmpt123 --filter 2", songSeconds, best(runs, [&] { return runCommand(command); }));
        }
    }
    return 0;
}
