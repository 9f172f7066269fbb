// The wave device seam: one output device for 16-bit stereo PCM that plays a single looping ring in
// real time. Each backend defines these functions; the music output calls them.
#pragma once

#include <cstdint>

namespace vandrix {

// The one buffer header handed to the device: the whole ring, looped endlessly.
struct WaveHeader {
    void* data;
    std::uint32_t bytes;
    std::uint32_t flags;
    std::uint32_t loops;
};

constexpr std::uint32_t kWavePrepared = 2;
constexpr std::uint32_t kWaveBeginLoop = 4;
constexpr std::uint32_t kWaveEndLoop = 8;

// Opens the device at `sampleRate` frames per second, 16-bit stereo. False when no device opens.
bool waveDeviceOpen(std::int32_t sampleRate);
// Starts playing the ring of the header from its first byte, looping, and marks the header
// prepared (kWavePrepared). The ring must stay valid until waveDeviceStop.
void waveDeviceStart(WaveHeader* header);
// Bytes played since the start (wrapping at 2^32).
std::uint32_t waveDevicePosition();
// Stops playing and gives the header back; the position returns to 0.
void waveDeviceStop(WaveHeader* header);
void waveDeviceClose();
// Holds a started device where it is (its position stops), or lets it go on from there.
void waveDevicePause(bool paused);

// True when nothing this device plays can be heard: the open device is a silent stand-in timed by
// a steady clock (no sound card), or the backend has no sound device at all and no open succeeds.
bool waveDeviceIsSilent();

}  // namespace vandrix
