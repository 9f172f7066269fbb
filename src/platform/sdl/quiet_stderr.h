// While SDL looks for a sound card or a display, the libraries under it (ALSA, Wayland) print
// their own complaints on standard error: on a machine without one, lines that say nothing the
// program does not say better. Standard error goes to /dev/null for that while.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace vandrix {

// Points standard error at /dev/null; returns the descriptor it had, for restoreStandardError.
inline int quietStandardError() {
    std::fflush(stderr);
    const int saved = dup(2);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0) dup2(null, 2);
    if (null >= 0) close(null);
    return saved;
}

inline void restoreStandardError(int saved) {
    if (saved < 0) return;
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
}

}  // namespace vandrix
