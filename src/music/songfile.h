// Song file access: the music reads its song only through five registered callbacks, and the demo
// serves its embedded song through them as an in-memory file.
#pragma once

#include <cstdint>

namespace vandrix {

using SongOpenFn = void* (*)(const char* name);
using SongCloseFn = void (*)(void* handle);
using SongReadFn = std::int32_t (*)(void* destination, std::int32_t length, void* handle);
using SongSeekFn = void (*)(void* handle, std::int32_t offset, std::uint8_t mode);
using SongTellFn = std::int32_t (*)(void* handle);

struct SongFileCallbacks {
    SongOpenFn open;
    SongCloseFn close;
    SongReadFn read;
    SongSeekFn seek;
    SongTellFn tell;
};

// The registered set; all null until registered.
extern SongFileCallbacks songFileCallbacks;

struct SongFile {
    std::uint8_t mode;
    void* handle;
    std::uint32_t userValue;
};

// Stores all five when none is null; otherwise clears all five.
void setSongFileCallbacks(SongOpenFn open, SongCloseFn close, SongReadFn read, SongSeekFn seek,
                          SongTellFn tell);
bool songFileCallbacksSet();

SongFile* songFileOpen(const char* name, std::uint8_t mode, std::uint32_t userValue);
void songFileClose(SongFile* file);
std::int32_t songFileRead(void* destination, std::int32_t length, SongFile* file);
void songFileSeek(SongFile* file, std::int32_t offset, std::uint8_t mode);
std::int32_t songFileTell(SongFile* file);

// The in-memory file. The bytes stay where they are; they are never copied or freed.
struct MemoryFile {
    std::int32_t length;
    std::int32_t position;
    const std::uint8_t* data;
};

// Chooses the bytes that memoryFileOpen serves (the embedded song, or a file a player read).
void setMemoryFileSource(const std::uint8_t* data, std::int32_t length);

void* memoryFileOpen(const char* name);
void memoryFileClose(void* handle);
std::int32_t memoryFileRead(void* destination, std::int32_t length, void* handle);
void memoryFileSeek(void* handle, std::int32_t offset, std::uint8_t mode);
std::int32_t memoryFileTell(void* handle);

// Registers the five memory-file callbacks.
void useMemoryFile(const std::uint8_t* data, std::int32_t length);

}  // namespace vandrix
