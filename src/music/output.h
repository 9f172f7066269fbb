// The audio output and the playback clock: a looping ring of blocks kept ahead of the wave device by
// the feeder, every block stamped with the song time at its end.
#pragma once

#include <atomic>
#include <cstdint>

#include "music/song.h"
#include "platform/wave_device.h"

namespace vandrix {

struct BlockStamp {
    std::atomic<std::uint8_t> orderPos;
    std::atomic<std::uint8_t> row;
    std::atomic<std::int32_t> timeMs;
};

struct AudioOutput {
    std::int32_t device;  // 1 while the wave device is open
    std::int32_t sampleRate;
    float rateReciprocal;
    std::int32_t blockLength;
    std::int32_t ringLength;
    std::int32_t rampLength;
    float rampReciprocal;
    std::int16_t* ring;
    WaveHeader header;
    float* mixBuffer;          // 16-byte aligned start inside mixBufferBlock
    void* mixBufferBlock;
    BlockStamp* blockStamps;
    std::int32_t fillIndex;
    std::atomic<std::int32_t> playIndex;
    // The stamp of block playIndex, published after each refill. The clock reads this copy: the
    // refill of the block being left overwrites that block's stamp with a time two seconds ahead
    // before playIndex moves on, and a reader between the two would see the clock jump.
    std::atomic<std::int32_t> clockMs;
    Song* song;
    bool feeder;
    std::atomic<std::uint8_t> stopRequest;
    std::atomic<std::uint8_t> feederBusy;
    std::atomic<std::uint8_t> feederExited;
};

// The single output. Until openOutput runs it holds the values of 44100 Hz, so the engine and the
// mixer also work on their own.
extern AudioOutput audioOutput;

// The song musicStart created; null before, after musicStop and when loading failed.
extern Song* musicSong;

// Demo entry points (main thread).
bool musicStart();
std::int32_t musicClock();
void musicStop();

bool openOutput(std::int32_t sampleRate);
void closeOutput();
bool startPlayback(Song* song);
bool stopPlayback(Song* song);
std::int32_t playbackTime(const Song* song);
std::int32_t blockCount();
void fillBlock();
// Mixes the next `frames` frames of the song into `region` (cleared first), calling its tick routine
// whenever a tick falls due and advancing its time: the body of a refill, also used to render a
// song without a device.
void mixSong(Song* song, float* region, std::int32_t frames);
// One feeder pass: asks the device for its position and refills every block it has finished.
void feederPass();
int feederMain();

}  // namespace vandrix
