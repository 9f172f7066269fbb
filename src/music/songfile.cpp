/*
 * Routes every song read through five registered callbacks, and supplies one set of them that
 * serves bytes held in memory. songFileOpen wraps the handle that the open callback returns in a
 * zero-filled SongFile; read, seek, tell and close pass that handle back to the matching callback.
 * The memory callbacks read from whatever source setMemoryFileSource last chose, so the source
 * must be set before a file is opened, and its bytes must outlive every file opened on it.
 */
#include "music/songfile.h"

#include <cstdlib>
#include <cstring>

namespace vandrix {

SongFileCallbacks songFileCallbacks{};

namespace {
const std::uint8_t* memorySourceData = nullptr;
std::int32_t memorySourceLength = 0;
}  // namespace

// Only a complete set is stored, so songFileOpen never meets a set that is only partly registered.
void setSongFileCallbacks(SongOpenFn open, SongCloseFn close, SongReadFn read, SongSeekFn seek,
                          SongTellFn tell) {
    if (open && close && read && seek && tell) {
        songFileCallbacks = SongFileCallbacks{open, close, read, seek, tell};
    } else {
        songFileCallbacks = SongFileCallbacks{};
    }
}

bool songFileCallbacksSet() {
    const SongFileCallbacks& c = songFileCallbacks;
    return c.open && c.close && c.read && c.seek && c.tell;
}

SongFile* songFileOpen(const char* name, std::uint8_t mode, std::uint32_t userValue) {
    if (!songFileCallbacksSet()) return nullptr;
    auto* file = static_cast<SongFile*>(std::calloc(1, sizeof(SongFile)));
    if (!file) return nullptr;
    file->mode = mode;
    file->userValue = userValue;
    file->handle = songFileCallbacks.open(name);
    // When the open callback yields null, the wrapper is freed here so that nothing leaks.
    if (!file->handle) {
        std::free(file);
        return nullptr;
    }
    return file;
}

void songFileClose(SongFile* file) {
    if (!file) return;
    if (songFileCallbacks.close) songFileCallbacks.close(file->handle);
    std::free(file);
}

std::int32_t songFileRead(void* destination, std::int32_t length, SongFile* file) {
    if (!file || !songFileCallbacks.read) return 0;
    return songFileCallbacks.read(destination, length, file->handle);
}

void songFileSeek(SongFile* file, std::int32_t offset, std::uint8_t mode) {
    if (!file || !songFileCallbacks.seek) return;
    songFileCallbacks.seek(file->handle, offset, mode);
}

std::int32_t songFileTell(SongFile* file) {
    if (!file || !songFileCallbacks.tell) return 0;
    return songFileCallbacks.tell(file->handle);
}

void setMemoryFileSource(const std::uint8_t* data, std::int32_t length) {
    memorySourceData = data;
    // A null pointer or a length of 0 or less gives a source of 0 bytes, on which every read
    // returns 0.
    memorySourceLength = data && length > 0 ? length : 0;
}

// The name is ignored. Each open serves the current source from position 0, and a later
// setMemoryFileSource does not touch files that are already open.
void* memoryFileOpen(const char* /*name*/) {
    auto* file = static_cast<MemoryFile*>(std::calloc(1, sizeof(MemoryFile)));
    if (!file) return nullptr;
    file->length = memorySourceLength;
    file->position = 0;
    file->data = memorySourceData;
    return file;
}

void memoryFileClose(void* handle) { std::free(handle); }

std::int32_t memoryFileRead(void* destination, std::int32_t length, void* handle) {
    auto* file = static_cast<MemoryFile*>(handle);
    // Negative lengths deliver nothing; the count is clamped to the bytes that remain.
    if (length <= 0) return 0;
    // Example: with length 100 and position 90, a request for 32 bytes finds 10 remaining, copies
    // those 10 and moves the position to 100; the next read returns 0.
    std::int64_t remaining = static_cast<std::int64_t>(file->length) - file->position;
    if (remaining < 0) remaining = 0;
    if (static_cast<std::int64_t>(length) >= remaining) length = static_cast<std::int32_t>(remaining);
    if (length > 0) std::memcpy(destination, file->data + file->position, static_cast<std::size_t>(length));
    file->position += length;
    return length;
}

void memoryFileSeek(void* handle, std::int32_t offset, std::uint8_t mode) {
    auto* file = static_cast<MemoryFile*>(handle);
    std::int64_t position = file->position;
    switch (mode) {
        // Mode 0 counts from the start and mode 1 from the current position. Mode 2 ignores the
        // offset and goes to the end, and any other mode leaves the position as it is. The sum is
        // formed in 64 bits, so it cannot wrap before the clamp.
        case 0: position = offset; break;
        case 1: position = position + offset; break;
        case 2: position = file->length; break;
        default: break;
    }
    if (position > file->length) position = file->length;
    // A negative position is outside the contract; it is held at the start.
    if (position < 0) position = 0;
    file->position = static_cast<std::int32_t>(position);
}

std::int32_t memoryFileTell(void* handle) { return static_cast<MemoryFile*>(handle)->position; }

void useMemoryFile(const std::uint8_t* data, std::int32_t length) {
    setMemoryFileSource(data, length);
    setSongFileCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, memoryFileSeek, memoryFileTell);
}

}  // namespace vandrix
