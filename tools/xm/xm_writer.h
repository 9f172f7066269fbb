// Writing a song as an XM file, and building songs in memory for it (tests, the song tool).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "music/song.h"

namespace vandrix {

// The song as an XM file that loadXm reads back into the same song. Samples whose `bits` is 8 are
// stored as 8-bit data (the high bytes of their values), all others as 16-bit; loops are stored in
// bytes, data delta-coded. Returns an empty vector for a song the format cannot hold (a pattern
// whose packed data exceeds 65535 bytes, more than 16 samples in an instrument).
std::vector<std::uint8_t> writeXm(const Song& song, std::string_view title);

// --- Building a song in memory -------------------------------------------------------------------
// Songs built here own their memory exactly as loaded songs do; release them with releaseSong (or
// freeSong once they have been played through the output).

// A song without patterns, orders or instruments. `linear` selects the linear frequency table.
Song* newSong(std::int16_t channelCount, std::int16_t speed = 6, std::int16_t bpm = 125, bool linear = true);

// Appends an empty pattern; returns its number.
std::int32_t addPattern(Song* song, std::int32_t rows);

// Sets the order table and the restart position. Order entries naming patterns that do not exist
// yet get empty 64-row patterns, as the reader gives them.
void setOrders(Song* song, std::span<const std::uint8_t> orders, std::int16_t restartPosition = 0);

// The cell of a pattern; pattern, row and channel must exist.
Cell& cellAt(Song* song, std::int32_t pattern, std::int32_t row, std::int32_t channel);
void setCell(Song* song, std::int32_t pattern, std::int32_t row, std::int32_t channel, std::uint8_t note,
             std::uint8_t instrument = 0, std::uint8_t volume = 0, std::uint8_t effect = 0, std::uint8_t param = 0);

// Appends an instrument without samples (every slot the empty sample); returns its number, from 1.
std::int32_t addInstrument(Song* song);
Instrument& instrumentAt(Song* song, std::int32_t number);

// Appends a sample to instrument `number` holding a copy of `values` (the keymap of an instrument's
// first sample maps every note to it). No loop, volume 64, panning 128, finetune 0, relative note 0.
// `bits` 8 makes the writer store it as 8-bit data.
Sample* addSample(Song* song, std::int32_t number, std::span<const std::int16_t> values, std::uint8_t bits = 16);

// Sets a sample's loop (kLoopNone, kLoopForward or kLoopPingPong) and the value after the loop's end
// that the interpolating mixer reads, as the reader does.
void setSampleLoop(Sample* sample, std::uint8_t loopType, std::uint32_t loopStart, std::uint32_t loopLength);

}  // namespace vandrix
