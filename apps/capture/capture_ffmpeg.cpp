/*
 * Runs ffmpeg as a child process: findInPath checks PATH for the executable, startProcess spawns
 * it with standard input either a pipe or /dev/null, writeAll pushes bytes down that pipe, and
 * finishProcess closes the pipe and reaps the child. Each started pid stays in a small lock-free
 * table until it is reaped, so stopProcesses can signal the live ones from a signal handler.
 */
#include "apps/capture/capture_ffmpeg.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace vandrix {

namespace {

// The ffmpeg processes running now, for stopProcesses; lock-free, so a signal handler may read them.
std::atomic<pid_t> running[4];
static_assert(std::atomic<pid_t>::is_always_lock_free);

// Claims the first empty slot by swapping 0 for pid; when all four slots are taken the pid is not
// recorded.
void remember(pid_t pid) {
    for (std::atomic<pid_t>& slot : running) {
        pid_t none = 0;
        if (slot.compare_exchange_strong(none, pid)) return;
    }
}

void forget(pid_t pid) {
    for (std::atomic<pid_t>& slot : running) {
        pid_t was = pid;
        if (slot.compare_exchange_strong(was, 0)) return;
    }
}

}  // namespace

void stopProcesses() {
    for (std::atomic<pid_t>& slot : running) {
        const pid_t pid = slot.load();
        // Empty slots hold 0, and kill with pid 0 would signal the whole process group.
        if (pid > 0) kill(pid, SIGTERM);
    }
}

// Each colon-separated entry is tried in turn, and an empty entry means the current directory:
// "/usr/bin::/bin" tries /usr/bin/ffmpeg, then ./ffmpeg, then /bin/ffmpeg. An unset PATH gives
// false.
bool findInPath(const char* program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    for (const char* at = path;;) {
        const char* end = std::strchr(at, ':');
        const std::size_t length = end ? static_cast<std::size_t>(end - at) : std::strlen(at);
        std::string candidate(at, length);
        if (length == 0) candidate.push_back('.');
        candidate.push_back('/');
        candidate.append(program);
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) return true;
        if (!end) return false;
        at = end + 1;
    }
}

// The file: prefix makes ffmpeg read the rest as a local path, so a name such as a:b.mp4 is not
// taken for a protocol.
std::string ffmpegFile(const std::string& path) { return "file:" + path; }

bool startProcess(const std::vector<std::string>& args, bool withInput, FfmpegProcess* process, std::string* error) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (withInput) {
        // O_CLOEXEC keeps both ends out of the child except the read end that dup2 places on
        // descriptor 0, which loses the flag there; otherwise ffmpeg would also hold the write end
        // and never see end of input.
        if (pipe2(fds, O_CLOEXEC) != 0) {
            *error = std::string("cannot make a pipe to ffmpeg: ") + std::strerror(errno);
            posix_spawn_file_actions_destroy(&actions);
            return false;
        }
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    const int rc = posix_spawnp(&process->pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (withInput) close(fds[0]);
    if (rc != 0) {
        if (withInput) close(fds[1]);
        *error = std::string("cannot start ffmpeg: ") + std::strerror(rc);
        return false;
    }
    process->input = withInput ? fds[1] : -1;
    remember(process->pid);
    return true;
}

bool finishProcess(FfmpegProcess* process, std::string* error) {
    // Closing the write end first gives ffmpeg end of input; waiting with it still open would
    // block while ffmpeg waits for more frames.
    if (process->input >= 0) {
        close(process->input);
        process->input = -1;
    }
    // A process never started, or already reaped, counts as success.
    if (process->pid < 0) return true;
    int status = 0;
    while (waitpid(process->pid, &status, 0) < 0 && errno == EINTR) {
    }
    forget(process->pid);
    process->pid = -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    *error = WIFEXITED(status) ? "ffmpeg failed with exit status " + std::to_string(WEXITSTATUS(status))
                               : std::string("ffmpeg ended abnormally");
    return false;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size, std::string* error) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            *error = errno == EPIPE ? std::string("ffmpeg stopped reading the frames")
                                    : std::string("cannot send frames to ffmpeg: ") + std::strerror(errno);
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace vandrix
