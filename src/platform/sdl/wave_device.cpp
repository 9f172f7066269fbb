// The sdl backend's wave device. SDL2 audio plays the looping ring from its callback and counts the
// bytes it has taken. When no real audio device opens (no sound card, or only SDL's drivers that do
// not keep time), a silent device of our own stands in: its position follows a steady clock at the
// nominal rate, so the music clock still runs on time.
#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/common/silent_clock.h"
#include "platform/sdl/quiet_stderr.h"
#include "platform/wave_device.h"

namespace vandrix {

namespace {

enum class Kind { closed, sdl, silent };

struct SdlWave {
    Kind kind = Kind::closed;
    std::int32_t rate = 44100;
    SDL_AudioDeviceID device = 0;
    bool subsystem = false;
    // Written by the main thread with the device locked; read by the audio callback.
    const std::uint8_t* ring = nullptr;
    std::uint32_t ringBytes = 0;
    std::atomic<std::uint64_t> consumed{0};
    SilentClock silent;
};

SdlWave wave;

void SDLCALL audioCallback(void* /*user*/, Uint8* stream, int length) {
    const std::uint8_t* ring = wave.ring;
    const std::uint32_t ringBytes = wave.ringBytes;
    if (!ring || ringBytes == 0 || length <= 0) {
        std::memset(stream, 0, static_cast<std::size_t>(length > 0 ? length : 0));
        return;
    }
    std::uint64_t consumed = wave.consumed.load(std::memory_order_relaxed);
    auto remaining = static_cast<std::uint32_t>(length);
    while (remaining > 0) {
        const auto at = static_cast<std::uint32_t>(consumed % ringBytes);
        std::uint32_t run = ringBytes - at;
        if (run > remaining) run = remaining;
        std::memcpy(stream, ring + at, run);
        stream += run;
        remaining -= run;
        consumed += run;
    }
    wave.consumed.store(consumed, std::memory_order_release);
}

bool openSdlQuietly(std::int32_t sampleRate) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    wave.subsystem = true;
    const char* driver = SDL_GetCurrentAudioDriver();
    // The dummy and disk drivers do not play at the nominal rate; the silent device keeps time better.
    if (!driver || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "disk") == 0) return false;
    SDL_AudioSpec want{};
    want.freq = sampleRate;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    want.callback = audioCallback;
    SDL_AudioSpec have{};
    wave.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    return wave.device != 0;
}

bool openSdl(std::int32_t sampleRate) {
    const int saved = quietStandardError();
    const bool opened = openSdlQuietly(sampleRate);
    restoreStandardError(saved);
    return opened;
}

void closeSdl() {
    if (wave.device) {
        SDL_CloseAudioDevice(wave.device);
        wave.device = 0;
    }
    if (wave.subsystem) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        wave.subsystem = false;
    }
}

}  // namespace

bool waveDeviceOpen(std::int32_t sampleRate) {
    waveDeviceClose();
    wave.rate = sampleRate;
    wave.consumed = 0;
    if (openSdl(sampleRate)) {
        wave.kind = Kind::sdl;
        return true;
    }
    closeSdl();
    wave.kind = Kind::silent;
    silentClockStop(&wave.silent);
    return true;
}

void waveDeviceStart(WaveHeader* header) {
    if (!header) return;
    header->flags |= kWavePrepared;
    switch (wave.kind) {
        case Kind::sdl:
            SDL_LockAudioDevice(wave.device);
            wave.ring = static_cast<const std::uint8_t*>(header->data);
            wave.ringBytes = header->bytes & ~3u;
            wave.consumed = 0;
            SDL_UnlockAudioDevice(wave.device);
            SDL_PauseAudioDevice(wave.device, 0);
            break;
        case Kind::silent: silentClockStart(&wave.silent, wave.rate); break;
        case Kind::closed: break;
    }
}

std::uint32_t waveDevicePosition() {
    switch (wave.kind) {
        case Kind::sdl: return static_cast<std::uint32_t>(wave.consumed.load(std::memory_order_acquire));
        case Kind::silent: return silentClockPosition(&wave.silent);
        case Kind::closed: return 0;
    }
    return 0;
}

namespace {

void stopDevice() {
    switch (wave.kind) {
        case Kind::sdl:
            SDL_PauseAudioDevice(wave.device, 1);
            SDL_LockAudioDevice(wave.device);
            wave.ring = nullptr;
            wave.ringBytes = 0;
            wave.consumed = 0;
            SDL_UnlockAudioDevice(wave.device);
            break;
        case Kind::silent: silentClockStop(&wave.silent); break;
        case Kind::closed: break;
    }
}

}  // namespace

void waveDeviceStop(WaveHeader* header) {
    stopDevice();
    if (header) header->flags &= ~kWavePrepared;
}

void waveDeviceClose() {
    switch (wave.kind) {
        case Kind::sdl:
            stopDevice();
            closeSdl();
            break;
        case Kind::silent: silentClockStop(&wave.silent); break;
        case Kind::closed: break;
    }
    wave.kind = Kind::closed;
}

void waveDevicePause(bool paused) {
    switch (wave.kind) {
        case Kind::sdl: SDL_PauseAudioDevice(wave.device, paused ? 1 : 0); break;
        case Kind::silent: silentClockPause(&wave.silent, paused); break;
        case Kind::closed: break;
    }
}

bool waveDeviceIsSilent() { return wave.kind == Kind::silent; }

}  // namespace vandrix
