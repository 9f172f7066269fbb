// Small songs for the music tests, built in memory and passed through the XM writer and reader.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "music/channel.h"
#include "music/engine.h"
#include "music/mixer.h"
#include "music/song.h"
#include "music/songfile.h"
#include "xm_writer.h"

namespace vandrix::test {

// Loads XM bytes through the memory-file callbacks. The bytes must outlive the call only.
inline Song* loadBytes(const std::vector<std::uint8_t>& bytes, std::string* error = nullptr) {
    useMemoryFile(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    Song* song = createSong("module", error);
    setMemoryFileSource(nullptr, 0);
    return song;
}

// Writes the song, releases it and reads the file back.
inline Song* reload(Song* song) {
    const std::vector<std::uint8_t> bytes = writeXm(*song, "test");
    releaseSong(song);
    std::string error;
    Song* loaded = loadBytes(bytes, &error);
    EXPECT_NE(loaded, nullptr) << error;
    return loaded;
}

// One channel (or more), one pattern, instrument 1 with a looped 1000-value sample.
inline Song* smallSong(std::int32_t rows = 16, std::int16_t speed = 6, bool linear = true, std::int16_t channels = 1) {
    Song* song = newSong(channels, speed, 125, linear);
    addPattern(song, rows);
    const std::uint8_t orders[] = {0};
    setOrders(song, orders);
    addInstrument(song);
    std::vector<std::int16_t> values(1000);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::int16_t>((i % 100) * 300 - 15000);
    Sample* sample = addSample(song, 1, values);
    setSampleLoop(sample, kLoopForward, 100, 900);
    return song;
}

struct SongDeleter {
    void operator()(Song* song) const { releaseSong(song); }
};

// Plays ticks and gathers one value per tick.
template <typename F>
std::vector<std::int32_t> perTick(Song* song, int ticks, F value) {
    std::vector<std::int32_t> out;
    for (int i = 0; i < ticks; ++i) {
        tickSong(song);
        out.push_back(value());
    }
    return out;
}

}  // namespace vandrix::test
