// The wave device seam: one output device for 16-bit stereo PCM that plays a single looping ring.
// Each backend defines these functions; the music output calls them.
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
// Hands the header over; the ring must stay valid until waveDeviceClose.
void waveDevicePrepare(WaveHeader* header);
// Starts playing the prepared ring from its first byte, looping.
void waveDeviceWrite(WaveHeader* header);
// Bytes played since the write (wrapping at 2^32).
std::uint32_t waveDevicePosition();
// Takes the header back; the device may go on reading the ring until it is reset.
void waveDeviceUnprepare(WaveHeader* header);
// Stops playing and forgets the ring; the position returns to 0.
void waveDeviceReset();
void waveDeviceClose();

// The virtual device: a device whose position only the host moves. The offline backend is always
// virtual; other backends switch to it for the opens that follow waveDeviceUseVirtual(true).
void waveDeviceUseVirtual(bool on);
bool waveDeviceIsVirtual();

// Receives every frame the virtual device plays (interleaved left, right).
using WaveSink = void (*)(const std::int16_t* frames, std::uint32_t count, void* user);
void virtualWaveSetSink(WaveSink sink, void* user);

// Plays `frames` more frames of the ring into the sink (nothing before the write or after a reset).
void virtualWaveAdvance(std::uint32_t frames);

}  // namespace vandrix
