// Writing a program's output file without harming what its path names.
//   - An existing path that is not a regular file (a device such as /dev/null, a FIFO, a terminal,
//     /dev/stdout) is written in place: opened for writing, never replaced or removed.
//   - A symbolic link is followed: the file it leads to is written and the link stays a link.
//   - A regular file, or a new one, is written to a temporary file with a unique name (mkstemp) in
//     the target's directory and renamed over the target only once every byte is down, so a
//     failed write never leaves a partial file under the name asked for. No other file is touched:
//     a user's own NAME.tmp stays as it is.
// POSIX only: the programs that write files run on Linux.
#pragma once

#include <cstdio>
#include <string>

namespace vandrix {

struct OutputFile {
    std::string path;      // as given
    std::string target;    // where the bytes end up: the path, or the file its symbolic links lead to
    std::string tempPath;  // the temporary file; empty when the target is written in place
    std::FILE* file = nullptr;
    bool inPlace = false;   // the target exists and is not a regular file
    bool seekable = true;   // false for a FIFO, a pipe or a terminal
};

// Where the bytes written to `path` go: `path` itself, or the end of its chain of symbolic links
// (a link that leads nowhere yet names the file to create). False with the reason in `error`
// (a loop of links, a link that cannot be read).
bool outputTarget(const std::string& path, std::string* target, std::string* error);

// Opens `path` for writing as described above. False with "cannot create PATH: reason" in `error`.
bool outputOpen(OutputFile* out, const std::string& path, std::string* error);

// Flushes and closes the file and renames the temporary file over the target. False with
// "cannot write PATH: reason" in `error`; the temporary file is then removed.
bool outputCommit(OutputFile* out, std::string* error);

// Closes the file and removes the temporary file; a target written in place is left alone.
void outputAbandon(OutputFile* out);

// A directory with a unique name in the directory of `target`, for the pieces a program builds
// an output from. False with the reason in `error`.
bool makeWorkDirectoryBeside(const std::string& target, std::string* directory, std::string* error);

// Puts the finished file `finished` (in the target's directory, as made by
// makeWorkDirectoryBeside) at `path` as outputOpen would: renamed over a regular or new target,
// copied into a target that is not a regular file (and then removed). False with the reason in
// `error`.
bool outputPlace(const std::string& finished, const std::string& path, std::string* error);

}  // namespace vandrix
