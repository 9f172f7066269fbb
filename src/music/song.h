// The song model: one tracker song in memory, with its patterns, instruments, decoded samples and
// its playback state, and the XM reader that fills it from a song file.
#pragma once

#include <cstdint>
#include <string>

#include "music/songfile.h"

namespace vandrix {

// Sample: signed 16-bit data with `length` values followed by 8 spare values (16 bytes) for the
// interpolating mixer.
struct Sample {
    std::int16_t* data;
    std::uint32_t length;
    std::uint32_t loopStart;
    std::uint32_t loopLength;
    std::uint8_t volume;
    std::int8_t finetune;
    std::int32_t panning;
    std::uint8_t bits;
    std::uint8_t loopType;  // 1 no loop, 2 forward loop, 4 ping-pong loop
    std::int8_t relativeNote;
    std::uint8_t storedBits;  // 8 or 16: how the file stored the data (bits becomes 16 once widened)
    // A short forward loop repeated into a longer one for the mixer (unrollLoop): the values before
    // the loop, the loop `unrolledLoopLength / loopLength` times, the loop's first value and spare
    // zeros. Null when the mixer plays `data` itself. Owned by the sample.
    std::int16_t* unrolledData;
    std::uint32_t unrolledLoopLength;
};

constexpr std::uint8_t kLoopNone = 1;
constexpr std::uint8_t kLoopForward = 2;
constexpr std::uint8_t kLoopPingPong = 4;

// Stands in for every sample slot a file does not fill; all fields zero, never released.
extern Sample emptySample;

struct EnvelopePoint {
    std::uint16_t x;
    std::uint16_t y;
};

struct Instrument {
    std::int32_t sampleCount;
    Sample* samples[16];
    std::uint8_t keymap[96];
    EnvelopePoint volumePoints[12];
    EnvelopePoint panningPoints[12];
    std::uint8_t volumePointCount;
    std::uint8_t panningPointCount;
    std::uint8_t volumeSustain;
    std::uint8_t volumeLoopStart;
    std::uint8_t volumeLoopEnd;
    std::uint8_t panningSustain;
    std::uint8_t panningLoopStart;
    std::uint8_t panningLoopEnd;
    std::uint8_t volumeType;   // bit 0 on, bit 1 sustain, bit 2 loop
    std::uint8_t panningType;
    std::uint8_t vibratoType;
    std::uint8_t vibratoSweep;
    std::uint8_t vibratoDepth;
    std::uint8_t vibratoRate;
    std::uint16_t fadeout;
};

struct Cell {
    std::uint8_t note;        // 0 none, 1..96 a note, 255 key off
    std::uint8_t instrument;  // 0 none, 1..128
    std::uint8_t volume;      // volume column byte
    std::uint8_t effect;
    std::uint8_t param;
};

constexpr std::uint8_t kNoteKeyOff = 255;

struct Pattern {
    std::int32_t rows;
    Cell* cells;  // rows x channelCount, row by row
};

struct Song;
using TickProc = void (*)(Song*);

struct Song {
    Pattern* patterns;
    Instrument* instruments;
    std::int32_t samplesToTick;
    std::int32_t samplesPerTick;
    std::int16_t songLength;
    std::int16_t restartPosition;
    std::int16_t channelCount;
    std::int32_t patternsUsed;
    std::int32_t patternSlots;
    std::int16_t instrumentCount;
    std::int16_t flags;  // bit 0: linear frequency table
    std::int16_t defaultSpeed;
    std::int16_t defaultBpm;
    std::uint8_t orderTable[256];
    std::uint8_t initialGlobalVolume;
    std::int32_t globalVolume;
    std::uint8_t globalVolumeSlide;
    std::int32_t tick;
    std::int32_t speed;
    std::int32_t bpm;
    std::int32_t row;
    std::int32_t orderPos;
    std::int32_t patternDelay;
    std::int32_t nextRow;
    std::int32_t nextOrder;
    std::int32_t timeMs;
    TickProc tickProc;
    // The row whose cells the current row's first tick read. Its later ticks read the same cells,
    // even after a pattern loop has moved `row` back to just before the loop's start.
    std::int32_t playingRow;
};

// Limits the reader enforces on files from outside; every valid song is within them.
constexpr int kMaxChannels = 32;
constexpr int kMaxPatterns = 256;
constexpr int kMaxRows = 1024;
constexpr int kMaxInstruments = 128;

// Opens `name` through the registered song-file callbacks and reads it. Null when the file does not
// open or is not a song this reader can play.
Song* createSong(const char* name);

// As createSong, and tells why a song could not be created, and in `warning` (when given) what a
// file that ends early lacked.
Song* createSong(const char* name, std::string* error, std::string* warning = nullptr);

// Fills `song` (zero-filled) from an open song file. False, with a reason in `error` when it is
// given, for a file that is not an XM song this engine can play safely. A file that ends after its
// song header loads with the missing part as silence, and `warning` (when given) names what was cut.
bool loadXm(Song* song, SongFile* file, std::string* error = nullptr, std::string* warning = nullptr);

// Waits for the feeder to finish a refill, stops playback and releases the song. False for null.
bool freeSong(Song* song);

// Releases a song that was never handed to the output (tools and tests): no playback is touched.
void releaseSong(Song* song);

}  // namespace vandrix
