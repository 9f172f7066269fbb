// The kernel's word that something changed in the folders the content sources lie in (inotify,
// where the system has it), so that the watch looks at its sources as soon as one is saved
// instead of at its next poll. Where there is no such notification, or it stops (a watched folder
// was removed or moved), the watch polls as before.
#pragma once

#include <string>
#include <vector>

namespace vandrix {

struct SourceEvents {
    int descriptor = -1;  // the notification's file descriptor; -1 while there is none
};

// Starts listening to the folders of the files at `paths` (each folder once): a file created,
// written, closed, renamed into or out of, deleted, or its attributes changed. False, with
// nothing open, where the system gives no notification or a folder cannot be watched.
bool sourceEventsOpen(SourceEvents* events, const std::vector<std::string>& paths);

// Whether anything happened in the folders since the last call; never waits. A folder that went
// away (or events that overflowed the kernel's queue) counts as a change; after the former the
// notification is closed, and sourceEventsActive says so.
bool sourceEventsTake(SourceEvents* events);

bool sourceEventsActive(const SourceEvents* events);

void sourceEventsClose(SourceEvents* events);

}  // namespace vandrix
