// vandrix-render-speed [--baseline OLD-VANDRIX-XM] [--runs N] [DIR]: the CPU time of `vandrix-xm
// render`, start-up included, beside xmp and openmpt123 rendering the same files to WAV at 44100 Hz,
// file by file. The files: the real songs in .deps/xm (scripts/setup test), the demo's song, a busy
// 4-channel song of one second and of two minutes, and a busy 32-channel song of two minutes. The
// players run one after the other on each file, all three interpolating linearly (xmp -i linear,
// openmpt123 --filter 2), round after round (interleaved, so that a busy
// machine slows them alike), and each figure is the median of the rounds. With --baseline, another
// vandrix-xm binary (an older build) runs alongside. Prints its figures and the machine's load
// averages before and after; not part of CI.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_songs.h"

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

// The machine's load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them.
std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    if (!(in >> one >> five >> fifteen)) return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
    return text;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Player {
    std::string name;
    std::vector<std::string> (*command)(const std::string& binary, const fs::path& song, const fs::path& out);
    std::string binary;
};

std::vector<std::string> ours(const std::string& binary, const fs::path& song, const fs::path& out) {
    return {binary, "render", song.string(), out.string()};
}

std::vector<std::string> xmp(const std::string&, const fs::path& song, const fs::path& out) {
    return {"xmp", "--nocmd", "--norc", "-q", "-i", "linear", "-d", "wav", "-f", "44100", "-o", out.string(), song.string()};
}

std::vector<std::string> openmpt(const std::string&, const fs::path& song, const fs::path& out) {
    return {"openmpt123", "--batch", "--quiet", "--force", "--no-float", "--samplerate", "44100", "--filter", "2",
            "-o", out.string(), song.string()};
}

}  // namespace

int main(int argc, char** argv) {
    std::string baseline;
    int runs = 5;
    fs::path dir = fs::temp_directory_path() / "vandrix-render-speed";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--baseline" && i + 1 < argc) {
            baseline = argv[++i];
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            dir = a;
        }
    }
    dir = fs::absolute(dir);
    fs::create_directories(dir);

    // Absolute paths, so that no file name can be read as an option by the other players.
    std::vector<fs::path> songs;
    if (fs::is_directory(VANDRIX_XM_CORPUS)) {
        for (const auto& entry : fs::directory_iterator(VANDRIX_XM_CORPUS)) {
            if (entry.path().extension() == ".xm") songs.push_back(fs::absolute(entry.path()));
        }
    }
    std::sort(songs.begin(), songs.end());
    if (fs::exists(VANDRIX_DEMO_SONG)) songs.push_back(fs::absolute(VANDRIX_DEMO_SONG));
    struct Busy {
        std::int16_t channels;
        int seconds;
    };
    for (const Busy busy : {Busy{4, 1}, Busy{4, 120}, Busy{32, 120}}) {
        Song* song = bench::busySong(busy.channels, busy.seconds);
        const std::vector<std::uint8_t> bytes = writeXm(*song, "render speed");
        releaseSong(song);
        const fs::path file = dir / ("busy" + std::to_string(busy.channels) + "-" + std::to_string(busy.seconds) + "s.xm");
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        songs.push_back(file);
    }

    std::vector<Player> players = {{"vandrix-xm", ours, VANDRIX_XM_BINARY}};
    if (!baseline.empty()) players.push_back({"baseline", ours, baseline});
    if (have("xmp")) players.push_back({"xmp", xmp, ""});
    if (have("openmpt123")) players.push_back({"openmpt123", openmpt, ""});

    const std::string loadBefore = loadAverage();
    // cpu[file][player][run]
    std::vector<std::vector<std::vector<double>>> cpu(songs.size(), std::vector<std::vector<double>>(players.size()));
    std::vector<std::vector<bool>> failed(songs.size(), std::vector<bool>(players.size(), false));
    for (int run = 0; run < runs; ++run) {
        for (std::size_t f = 0; f < songs.size(); ++f) {
            for (std::size_t p = 0; p < players.size(); ++p) {
                const fs::path out = dir / ("out-" + std::to_string(p) + ".wav");
                const Timing t = runCommand(players[p].command(players[p].binary, songs[f], out));
                if (!t.ok) failed[f][p] = true;
                cpu[f][p].push_back(t.cpu);
            }
        }
    }

    std::printf("CPU seconds, median of %d interleaved runs, start-up included; load average %s before, %s after\n", runs,
                loadBefore.c_str(), loadAverage().c_str());
    std::printf("%-34s", "file");
    for (const Player& p : players) std::printf(" %11s", p.name.c_str());
    for (std::size_t p = 1; p < players.size(); ++p) std::printf(" %9s", ("/" + players[p].name).substr(0, 9).c_str());
    std::printf("\n");
    std::vector<std::vector<double>> ratios(players.size());
    for (std::size_t f = 0; f < songs.size(); ++f) {
        std::printf("%-34s", songs[f].filename().string().substr(0, 34).c_str());
        std::vector<double> m;
        for (std::size_t p = 0; p < players.size(); ++p) {
            m.push_back(median(cpu[f][p]));
            if (failed[f][p]) {
                std::printf(" %11s", "failed");
            } else {
                std::printf(" %11.4f", m.back());
            }
        }
        for (std::size_t p = 1; p < players.size(); ++p) {
            const double r = m[p] > 0 && !failed[f][p] && !failed[f][0] ? m[0] / m[p] : 0;
            if (r > 0) ratios[p].push_back(r);
            std::printf(" %9.3f", r);
        }
        std::printf("\n");
    }
    for (std::size_t p = 1; p < players.size(); ++p) {
        if (ratios[p].empty()) continue;
        std::printf("vandrix-xm / %-11s median %.3f, range %.3f - %.3f over %zu files\n", players[p].name.c_str(), median(ratios[p]),
                    *std::min_element(ratios[p].begin(), ratios[p].end()), *std::max_element(ratios[p].begin(), ratios[p].end()),
                    ratios[p].size());
    }
    std::error_code ignored;
    for (std::size_t p = 0; p < players.size(); ++p) fs::remove(dir / ("out-" + std::to_string(p) + ".wav"), ignored);
    return 0;
}
