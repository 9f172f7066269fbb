#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace vandrix {

namespace {

// As many links as the system itself follows in one path.
constexpr int kMostLinks = 40;

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process's file creation mask, read without changing it (umask() would change it for a moment
// under the other threads' feet).
mode_t creationMask() {
    static const mode_t mask = [] {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
        }
        return static_cast<mode_t>(022);
    }();
    return mask;
}

// The permissions a file written at `target` gets: those of the regular file it replaces, or
// what a new file would get (never a set-user or set-group bit).
mode_t modeFor(const std::string& target) {
    struct stat st {};
    if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0777;
    return 0666 & ~creationMask();
}

bool writeAllTo(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Opens an existing target that is not a regular file for writing in place.
int openInPlace(const std::string& path) {
    int fd;
    do {
        fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    // Standard output led to a regular file (/dev/stdout, /proc/self/fd/1): start it afresh.
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// Follows the chain of symbolic links from `path` to the file it ends at (which need not exist).
// `throughProc` tells whether the chain passes through /proc: then it names a file the process has
// open (/dev/stdout leads through /proc/self/fd to a pipe, a terminal or a file).
// False with errno set when the chain cannot be followed (a loop, a link that cannot be read).
bool followLinks(const std::string& path, std::string* target, bool* throughProc) {
    std::string at = path;
    *throughProc = path.rfind("/proc/", 0) == 0;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        if (hops == kMostLinks) {
            errno = ELOOP;
            return false;
        }
        // The links of /proc report sizes that are not their lengths.
        std::vector<char> buffer(std::max<std::size_t>(static_cast<std::size_t>(st.st_size), 4096) + 2);
        const ssize_t n = readlink(at.c_str(), buffer.data(), buffer.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) {
            if (n >= 0) errno = n == 0 ? ENOENT : ENAMETOOLONG;
            return false;
        }
        const std::string link(buffer.data(), static_cast<std::size_t>(n));
        at = link[0] == '/' ? link : directoryOf(at) + "/" + link;
        if (at.rfind("/proc/", 0) == 0) *throughProc = true;
    }
    *target = at;
    return true;
}

int makeTempBeside(const std::string& target, std::string* tempPath) {
    std::string pattern = directoryOf(target) + "/." + nameOf(target) + "-XXXXXX";
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    if (fchmod(fd, modeFor(target)) != 0) {
        const int err = errno;
        close(fd);
        unlink(pattern.c_str());
        errno = err;
        return -1;
    }
    *tempPath = pattern;
    return fd;
}

}  // namespace

bool outputTarget(const std::string& path, std::string* target, std::string* error) {
    bool throughProc = false;
    if (followLinks(path, target, &throughProc)) return true;
    *error = std::strerror(errno);
    return false;
}

bool outputOpen(OutputFile* out, const std::string& path, std::string* error) {
    *out = OutputFile{};
    out->path = path;
    auto failed = [&](int err) {
        *error = "cannot create " + path + ": " + (err == EISDIR ? "is a directory" : std::strerror(err));
        errno = err;
        return false;
    };
    // The kernel follows every link here, also the process's own ones (/dev/stdout leads through
    // /proc/self/fd to a pipe or a terminal, which has no name to resolve).
    struct stat st {};
    const bool exists = stat(path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return failed(errno);
    if (exists && S_ISDIR(st.st_mode)) return failed(EISDIR);
    bool throughProc = false;
    if (!followLinks(path, &out->target, &throughProc)) return failed(errno);
    int fd;
    // A file the process has open (standard output given as /dev/stdout) is written where it is.
    if (exists && (!S_ISREG(st.st_mode) || throughProc)) {
        out->inPlace = true;
        out->target = path;
        fd = openInPlace(path);
    } else {
        fd = makeTempBeside(out->target, &out->tempPath);
    }
    if (fd < 0) return failed(errno);
    out->seekable = lseek(fd, 0, SEEK_CUR) != -1;
    out->file = fdopen(fd, "wb");
    if (!out->file) {
        const int err = errno;
        close(fd);
        if (!out->tempPath.empty()) unlink(out->tempPath.c_str());
        out->tempPath.clear();
        return failed(err);
    }
    return true;
}

bool outputCommit(OutputFile* out, std::string* error) {
    if (!out->file) {
        *error = "cannot write " + out->path + ": it is not open";
        return false;
    }
    std::FILE* file = out->file;
    out->file = nullptr;
    // Buffered bytes that meet a full disk fail here, at the flush or the close.
    const bool flushed = std::fflush(file) == 0;
    const int flushError = errno;
    const bool closed = std::fclose(file) == 0;
    const int closeError = errno;
    if (!flushed || !closed) {
        const int err = flushed ? closeError : flushError;
        *error = "cannot write " + out->path + ": " + std::strerror(err);
        outputAbandon(out);
        errno = err;
        return false;
    }
    if (!out->inPlace && std::rename(out->tempPath.c_str(), out->target.c_str()) != 0) {
        const int err = errno;
        *error = "cannot write " + out->path + ": " + std::strerror(err);
        outputAbandon(out);
        errno = err;
        return false;
    }
    out->tempPath.clear();
    return true;
}

void outputAbandon(OutputFile* out) {
    if (out->file) std::fclose(out->file);
    out->file = nullptr;
    if (!out->tempPath.empty()) unlink(out->tempPath.c_str());
    out->tempPath.clear();
}

bool makeWorkDirectoryBeside(const std::string& target, std::string* directory, std::string* error) {
    std::string pattern = directoryOf(target) + "/." + nameOf(target) + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        *error = "cannot create a directory beside " + target + ": " + std::strerror(errno);
        return false;
    }
    *directory = pattern;
    return true;
}

bool outputPlace(const std::string& finished, const std::string& path, std::string* error) {
    std::string target;
    struct stat st {};
    const bool exists = stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        *error = "cannot write " + path + ": is a directory";
        return false;
    }
    bool throughProc = false;
    if (!followLinks(path, &target, &throughProc)) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!exists || (S_ISREG(st.st_mode) && !throughProc)) {
        if (std::rename(finished.c_str(), target.c_str()) != 0) {
            *error = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    const int fd = openInPlace(path);
    if (fd < 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ifstream in(finished, std::ios::binary);
    std::vector<char> buffer(1 << 16);
    bool ok = static_cast<bool>(in);
    int err = in ? 0 : ENOENT;
    while (ok && in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        if (n > 0 && !writeAllTo(fd, buffer.data(), n)) {
            ok = false;
            err = errno;
        }
    }
    if (ok && in.bad()) {
        ok = false;
        err = EIO;
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        *error = "cannot write " + path + ": " + std::strerror(err);
        return false;
    }
    std::remove(finished.c_str());
    return true;
}

}  // namespace vandrix
