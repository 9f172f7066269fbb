// The audio output and the playback clock: a looping ring of blocks kept ahead of the device by the
// feeder, every block stamped with the song time at its end.
//
// The ring plays on one of two devices. The platform's wave device plays in real time, and a feeder
// thread keeps the ring ahead of it. The manual device plays only when its host moves it on by a
// number of frames (advanceOutput), which hands the frames played to a sink and runs one feeder
// pass; capture, the tests, the XM renderer and the offline demo use it, so what they hear and see
// does not depend on timing. The host asks the output for N frames; the output owns no clock.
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

// The single output. Until openOutput runs it holds the values of 44100 Hz.
extern AudioOutput audioOutput;

enum class OutputDevice {
    platform,  // the platform's wave device, fed by a feeder thread
    manual,    // played only by advanceOutput
};

// Receives the frames the manual device plays (interleaved left, right, 16-bit).
using PcmSink = void (*)(const std::int16_t* frames, std::uint32_t count, void* user);

// The song musicStart created; null before, after musicStop and when loading failed.
extern Song* musicSong;

// Demo entry points (main thread). musicStart plays the song embedded in the demo's data on the
// platform's wave device; on a platform without any sound device (the offline backend) it plays on
// the manual device instead.
bool musicStart();
// musicStart with the XM module in the given bytes instead of the embedded song (a song rebuilt
// while the demo plays). The bytes need to stay only until it returns: the song is read whole.
bool musicStartWith(const std::uint8_t* module, std::int32_t size);
// Replaces the song playing with the XM module in the given bytes while the sound goes on: the new
// song is taken up at the same clock reading from its first block as the old one is at, from the
// block after the one the device plays (swapPlayingSong). False, with the old song playing on, when
// the module does not load or nothing plays.
bool musicSwapWith(const std::uint8_t* module, std::int32_t size);
std::int32_t musicClock();
void musicStop();

bool openOutput(std::int32_t sampleRate, OutputDevice device = OutputDevice::platform);
void closeOutput();
// The device of the open output; OutputDevice::platform while none is open.
OutputDevice outputDevice();

// Moves the manual device on by `frames` frames of the ring, handing them to `sink` (when given),
// then runs one feeder pass. Does nothing unless playback runs on the manual device. Between passes
// the device may move at most a ring's length (two seconds), or it plays blocks not yet refilled.
void advanceOutput(std::uint32_t frames, PcmSink sink = nullptr, void* user = nullptr);

// Seeking: playback moves to `frame` frames after the song's start (the platform's device to the
// first frame of the block that holds it), and the clock, the ring and everything heard from there
// on are those of an uninterrupted playback at that point. False while nothing plays.
bool seekOutputToFrame(std::uint64_t frame);
// Playback moves to the first block whose stamp is `ms` or later, so that the clock reads the
// least stamp not below `ms`. False while nothing plays.
bool seekOutputToClock(std::int32_t ms);
// Replaces the song being played by `song` (loaded, not playing) with the device playing on: the song
// is replayed from its start through its ticks, as a clock seek does, to the first block whose
// stamp, less its first block's stamp, reaches what the old song's clock would read on the block
// after the one the device plays, counted from the old song's first block; every block of the ring
// from there on is refilled with it. The device finishes the block it plays with the old song and
// goes on into the new one: nothing falls silent. A pause stays. The old song is no longer used
// once it returns. False, with nothing changed, while nothing plays.
bool swapPlayingSong(Song* song);
// The stamp of the playing song's first block (the clock's reading at its start); 0 while nothing
// plays.
std::int32_t firstClock();
// Stops the device and with it the clock, or lets both go on from the same frame. A seek keeps the
// pause; a new playback starts unpaused.
void pauseOutput(bool paused);
bool outputPaused();
// The block of the song (from its start, in blocks of the ring) that the device is playing.
std::uint64_t outputBlock();

bool startPlayback(Song* song);
bool stopPlayback(Song* song);
std::int32_t playbackTime(const Song* song);
std::int32_t blockCount();
void fillBlock();
// Mixes the next `frames` frames of the song into `region` (cleared first), calling its tick routine
// whenever a tick falls due and advancing its time: the body of a refill, also used to render a
// song without a device. With a null region the voices move on unmixed (a seek's replay).
void mixSong(Song* song, float* region, std::int32_t frames);
// One feeder pass: asks the device for its position and refills every block it has finished.
void feederPass();
int feederMain();

}  // namespace vandrix
