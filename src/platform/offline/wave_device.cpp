// The offline backend's wave device: always the virtual device.
#include "platform/offline/virtual_wave.h"
#include "platform/wave_device.h"

namespace vandrix {

bool waveDeviceOpen(std::int32_t /*sampleRate*/) {
    virtualwave::open();
    return true;
}
void waveDevicePrepare(WaveHeader* header) { virtualwave::prepare(header); }
void waveDeviceWrite(WaveHeader* header) { virtualwave::write(header); }
std::uint32_t waveDevicePosition() { return virtualwave::position(); }
void waveDeviceUnprepare(WaveHeader* /*header*/) {}
void waveDeviceReset() { virtualwave::reset(); }
void waveDeviceClose() { virtualwave::close(); }
void waveDeviceUseVirtual(bool /*on*/) {}
bool waveDeviceIsVirtual() { return true; }

}  // namespace vandrix
