// The ffmpeg processes of a video capture: found on the PATH, started with posix_spawn, raw frames
// written down a pipe, waited for.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vandrix {

// A started ffmpeg; input is the write end of its standard input, or -1.
struct FfmpegProcess {
    pid_t pid = -1;
    int input = -1;
};

// True when PATH holds an executable regular file of that name.
bool findInPath(const char* program);

// A path handed to ffmpeg as a plain file, whatever characters it holds.
std::string ffmpegFile(const std::string& path);

// Starts ffmpeg with `args` (args[0] is the program name); with `withInput` its standard input is
// a pipe whose write end is process->input, otherwise /dev/null.
bool startProcess(const std::vector<std::string>& args, bool withInput, FfmpegProcess* process, std::string* error);

// Closes the input and waits for the process; false unless it exited with status 0.
bool finishProcess(FfmpegProcess* process, std::string* error);

// Sends SIGTERM to every ffmpeg started and not yet waited for. Safe in a signal handler.
void stopProcesses();

// Writes all of data to fd, retrying after interruptions.
bool writeAll(int fd, const std::uint8_t* data, std::size_t size, std::string* error);

}  // namespace vandrix
