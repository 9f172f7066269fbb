// Running programs from tests: start one, wait for it or for a condition, stop it, and read the
// files it wrote.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace vandrix::testing {

// Starts the program args[0] (a path) with the arguments that follow, the environment entries
// `env` ("NAME=value") added and the variables named in `unset` taken away; its standard output
// and standard error go to `outputFd` and `errorFd` where those are not -1. Its process id.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
            const std::vector<std::string>& unset = {}, int errorFd = -1, int outputFd = -1);

// Waits up to `limit` for the process to end: its wait status, or -1 when it is still running.
int waitFor(pid_t pid, std::chrono::steady_clock::duration limit);

// Asks `ready` every 50 ms until it holds or `limit` has passed; true when it held.
template <typename Ready>
bool waitUntil(Ready ready, std::chrono::steady_clock::duration limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (ready()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Ends the process: SIGTERM, then SIGKILL when it has not ended within 5 seconds. Nothing for a
// process id of 0 or less.
void stop(pid_t pid);

// The whole file as it is (empty when it cannot be read).
std::string readFile(const std::filesystem::path& path);

}  // namespace vandrix::testing
