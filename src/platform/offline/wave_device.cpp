// The offline backend has no sound device: no open succeeds, and the music plays on the output's
// manual device, which its host moves on.
#include "platform/wave_device.h"

namespace vandrix {

bool waveDeviceOpen(std::int32_t /*sampleRate*/) { return false; }
void waveDeviceStart(WaveHeader* /*header*/) {}
std::uint32_t waveDevicePosition() { return 0; }
void waveDeviceStop(WaveHeader* /*header*/) {}
void waveDeviceClose() {}
void waveDevicePause(bool /*paused*/) {}
bool waveDeviceIsSilent() { return true; }

}  // namespace vandrix
