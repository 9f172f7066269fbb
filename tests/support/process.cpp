/*
 * Starts, waits for and stops child processes for tests, and reads files whole. spawn forks and
 * execs; waitFor polls waitpid without blocking; stop asks with SIGTERM before forcing with
 * SIGKILL, and the child is reaped either way.
 */
#include "process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace vandrix::testing {

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::vector<std::string>& unset, int errorFd, int outputFd) {
    // Everything the child needs is made before the fork.
    std::vector<char*> argv;
    // execv takes char* const[], hence the const_cast; the pointers stay valid because args is not
    // changed before the exec.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        for (const std::string& name : unset) unsetenv(name.c_str());
        // putenv keeps the pointer itself, which stays valid in the child's copy of env until
        // execv replaces the process.
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        if (outputFd >= 0) dup2(outputFd, 1);
        if (errorFd >= 0) dup2(errorFd, 2);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit ends the child with status 127 without running exit
        // handlers or flushing the stdio buffers copied from the parent.
        _exit(127);
    }
    return pid;
}

int waitFor(pid_t pid, std::chrono::steady_clock::duration limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        // waitpid returns 0 while the child runs and -1 on error; in both cases the loop polls
        // every 10 ms until the limit.
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        if (std::chrono::steady_clock::now() >= until) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (waitFor(pid, std::chrono::seconds(5)) == -1) {
        kill(pid, SIGKILL);
        // After SIGKILL, the blocking waitpid reaps the child.
        waitpid(pid, nullptr, 0);
    }
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vandrix::testing
