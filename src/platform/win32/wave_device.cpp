// The win32 wave device: waveOut on the wave mapper, 16-bit stereo, playing the whole ring from a
// single looping header that is prepared and written once when playback starts. When the wave
// mapper does not open (no sound device), a silent device of our own stands in: its position
// follows a steady clock at the nominal rate, so the music clock still runs on time.
#include "platform/win32/win32.h"
#include <mmsystem.h>

#include "platform/common/silent_clock.h"
#include "platform/wave_device.h"

namespace vandrix {

namespace {

struct Win32Wave {
    bool silent = false;  // the silent stand-in is open
    SilentClock silentClock;
    HWAVEOUT device = nullptr;
    // The header the device holds: it must stay where it is from the prepare until the close.
    WAVEHDR header{};
};

Win32Wave wave;

}  // namespace

bool waveDeviceOpen(std::int32_t sampleRate) {
    waveDeviceClose();
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = static_cast<DWORD>(sampleRate);
    format.nAvgBytesPerSec = static_cast<DWORD>(sampleRate) * 4;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    format.cbSize = 0;
    HWAVEOUT device = nullptr;
    if (waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
        wave.silent = true;
        wave.silentClock.rate = sampleRate;
        silentClockStop(&wave.silentClock);
        return true;
    }
    wave.device = device;
    return true;
}

void waveDeviceStart(WaveHeader* header) {
    if (header == nullptr) return;
    if (wave.silent) {
        header->flags |= kWavePrepared;
        silentClockStart(&wave.silentClock, wave.silentClock.rate);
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
    waveOutWrite(wave.device, &wave.header, sizeof(WAVEHDR));
}

std::uint32_t waveDevicePosition() {
    if (wave.silent) return silentClockPosition(&wave.silentClock);
    if (wave.device == nullptr) return 0;
    MMTIME time{};
    time.wType = TIME_BYTES;
    if (waveOutGetPosition(wave.device, &time, sizeof(MMTIME)) != MMSYSERR_NOERROR) return 0;
    // A driver that cannot count bytes answers in another unit; frames convert exactly.
    if (time.wType == TIME_BYTES) return static_cast<std::uint32_t>(time.u.cb);
    if (time.wType == TIME_SAMPLES) return static_cast<std::uint32_t>(time.u.sample) * 4;
    return 0;
}

void waveDeviceStop(WaveHeader* header) {
    if (wave.silent) {
        silentClockStop(&wave.silentClock);
        if (header != nullptr) header->flags &= ~kWavePrepared;
        return;
    }
    if (wave.device == nullptr) return;
    // The header is refused while the device still loops the ring: the reset comes first.
    waveOutReset(wave.device);
    waveOutUnprepareHeader(wave.device, &wave.header, sizeof(WAVEHDR));
    if (header != nullptr) header->flags &= ~kWavePrepared;
}

void waveDeviceClose() {
    if (wave.silent) {
        silentClockStop(&wave.silentClock);
        wave.silent = false;
        return;
    }
    if (wave.device == nullptr) return;
    waveOutReset(wave.device);
    waveOutClose(wave.device);
    wave.device = nullptr;
    wave.header = WAVEHDR{};
}

void waveDevicePause(bool paused) {
    if (wave.silent) {
        silentClockPause(&wave.silentClock, paused);
        return;
    }
    if (wave.device == nullptr) return;
    if (paused) {
        waveOutPause(wave.device);
    } else {
        waveOutRestart(wave.device);
    }
}

bool waveDeviceIsSilent() { return wave.silent; }

}  // namespace vandrix
