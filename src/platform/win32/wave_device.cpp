// The win32 wave device: waveOut on the wave mapper, 16-bit stereo, playing the whole ring from a
// single looping header that is prepared once and written once. After waveDeviceUseVirtual(true)
// the opens give the virtual device instead, moved by its host.
#include "platform/win32/win32.h"
#include <mmsystem.h>

#include "platform/offline/virtual_wave.h"
#include "platform/wave_device.h"

namespace vandrix {

namespace {

struct Win32Wave {
    bool wantVirtual = false;
    bool isVirtual = false;
    HWAVEOUT device = nullptr;
    // The header the device holds: it must stay where it is from the prepare until the close.
    WAVEHDR header{};
};

Win32Wave wave;

}  // namespace

bool waveDeviceOpen(std::int32_t sampleRate) {
    waveDeviceClose();
    wave.isVirtual = wave.wantVirtual;
    if (wave.isVirtual) {
        virtualwave::open();
        return true;
    }
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = static_cast<DWORD>(sampleRate);
    format.nAvgBytesPerSec = static_cast<DWORD>(sampleRate) * 4;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    format.cbSize = 0;
    HWAVEOUT device = nullptr;
    if (waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return false;
    wave.device = device;
    return true;
}

void waveDevicePrepare(WaveHeader* header) {
    if (header == nullptr) return;
    if (wave.isVirtual) {
        virtualwave::prepare(header);
        return;
    }
    if (wave.device == nullptr) return;
    wave.header = WAVEHDR{};
    wave.header.lpData = static_cast<LPSTR>(header->data);
    wave.header.dwBufferLength = header->bytes;
    wave.header.dwFlags = header->flags;
    wave.header.dwLoops = header->loops;
    waveOutPrepareHeader(wave.device, &wave.header, sizeof(WAVEHDR));
    header->flags = static_cast<std::uint32_t>(wave.header.dwFlags);
}

void waveDeviceWrite(WaveHeader* header) {
    if (header == nullptr) return;
    if (wave.isVirtual) {
        virtualwave::write(header);
        return;
    }
    if (wave.device == nullptr) return;
    waveOutWrite(wave.device, &wave.header, sizeof(WAVEHDR));
}

std::uint32_t waveDevicePosition() {
    if (wave.isVirtual) return virtualwave::position();
    if (wave.device == nullptr) return 0;
    MMTIME time{};
    time.wType = TIME_BYTES;
    if (waveOutGetPosition(wave.device, &time, sizeof(MMTIME)) != MMSYSERR_NOERROR) return 0;
    // A driver that cannot count bytes answers in another unit; frames convert exactly.
    if (time.wType == TIME_BYTES) return static_cast<std::uint32_t>(time.u.cb);
    if (time.wType == TIME_SAMPLES) return static_cast<std::uint32_t>(time.u.sample) * 4;
    return 0;
}

void waveDeviceUnprepare(WaveHeader* /*header*/) {
    if (wave.isVirtual || wave.device == nullptr) return;
    // Refused while the device still loops the ring, which it does until the reset.
    waveOutUnprepareHeader(wave.device, &wave.header, sizeof(WAVEHDR));
}

void waveDeviceReset() {
    if (wave.isVirtual) {
        virtualwave::reset();
        return;
    }
    if (wave.device != nullptr) waveOutReset(wave.device);
}

void waveDeviceClose() {
    if (wave.isVirtual) {
        virtualwave::close();
        wave.isVirtual = false;
        return;
    }
    if (wave.device == nullptr) return;
    waveOutClose(wave.device);
    wave.device = nullptr;
    wave.header = WAVEHDR{};
}

void waveDeviceUseVirtual(bool on) { wave.wantVirtual = on; }

bool waveDeviceIsVirtual() { return wave.isVirtual || (wave.device == nullptr && wave.wantVirtual); }

}  // namespace vandrix
