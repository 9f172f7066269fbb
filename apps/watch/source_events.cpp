/*
 * Wraps inotify behind the SourceEvents descriptor. sourceEventsOpen makes one non-blocking
 * instance that watches the parent folder of each given path, sourceEventsTake drains every queued
 * event and reports whether any came, and sourceEventsClose drops the descriptor, which
 * sourceEventsActive tests. Where <sys/inotify.h> is absent, open and take return false and close
 * does nothing, so the caller keeps polling.
 */
#include "source_events.h"

#include <cstdint>
#include <filesystem>

#if __has_include(<sys/inotify.h>)
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#define VANDRIX_HAS_INOTIFY 1
#else
#define VANDRIX_HAS_INOTIFY 0
#endif

namespace vandrix {

#if VANDRIX_HAS_INOTIFY

bool sourceEventsOpen(SourceEvents* events, const std::vector<std::string>& paths) {
    // Closing first lets a reopen replace an earlier instance instead of leaving its descriptor
    // open.
    sourceEventsClose(events);
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return false;
    constexpr std::uint32_t mask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                   IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    for (const std::string& path : paths) {
        std::filesystem::path folder = std::filesystem::path(path).parent_path();
        // A bare file name such as "song.xm" has an empty parent path, so the current folder is
        // watched instead.
        if (folder.empty()) folder = ".";
        // The same folder twice gives the same watch.
        if (inotify_add_watch(fd, folder.c_str(), mask) < 0) {
            close(fd);
            return false;
        }
    }
    events->descriptor = fd;
    return true;
}

bool sourceEventsTake(SourceEvents* events) {
    if (events->descriptor < 0) return false;
    bool changed = false;
    bool lost = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = read(events->descriptor, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EAGAIN: nothing more waits
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            changed = true;
            // IN_IGNORED comes when the kernel drops a watch, as it does after the folder is
            // deleted or moved, so the whole instance is closed and the caller falls back to
            // polling.
            if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) lost = true;
            // Each record is followed by len bytes of file name, so records differ in size and the
            // next one starts after that name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (lost) sourceEventsClose(events);
    return changed;
}

void sourceEventsClose(SourceEvents* events) {
    if (events->descriptor >= 0) close(events->descriptor);
    events->descriptor = -1;
}

#else

bool sourceEventsOpen(SourceEvents*, const std::vector<std::string>&) { return false; }
bool sourceEventsTake(SourceEvents*) { return false; }
void sourceEventsClose(SourceEvents*) {}

#endif

bool sourceEventsActive(const SourceEvents* events) { return events->descriptor >= 0; }

}  // namespace vandrix
