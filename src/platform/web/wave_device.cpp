// The web backend's wave device. WebAudio plays the looping ring (wave_device.js, loaded before
// the program): an AudioWorklet, or a ScriptProcessorNode where the browser has none, takes the
// ring's 16-bit stereo frames a little ahead of the position and plays them, resampled where the
// audio context runs at another rate than the demo's, and the device's position is the number of
// ring frames played. The engine mixes at 44100 Hz whatever the output's rate because the song
// time, and with it the whole timeline, is summed from each chunk's milliseconds truncated at that
// rate: at another rate the captions and pictures would fall on other moments of the music than
// they do in the native demo. Each time the player reports how far it has played, the music's
// feeder pass refills what was played, so the ring stays two seconds ahead whatever the frame
// rate is, and nothing is played while the context is suspended: picture and sound stop and go
// on together.
//
// Two things hold the device: the listener's pause (waveDevicePause) and the page being hidden
// (webWaveHidden). It plays only when neither does, so a tab shown again after a pause stays paused.
// The context is suspended or resumed once the page's event is handled, after the music's calls
// have settled: a seek while paused stops, restarts and pauses the device again in one go, and the
// context must not run in between (it would play on and move the clock).
//
// When the browser offers no WebAudio, a silent device stands in whose position follows the
// page's clock at the nominal rate, so the demo still runs on time.
#include <emscripten.h>

#include <cstdint>

#include "platform/wave_device.h"
#include "platform/web/web.h"

EM_JS(int, webAudioOpen, (int rate), {
    var wave = Module['vandrixAudio'].open(rate);
    if (!wave) return 0;
    Module['vandrixWave'] = wave;
    return 1;
});

EM_JS(void, webAudioWrite, (const void* ring, std::uint32_t ringFrames), {
    var wave = Module['vandrixWave'];
    if (!wave) return;
    wave.restart();
    wave.ring = ring;
    wave.ringFrames = ringFrames;
    wave.held = false;
    wave.topUp();
    if (!wave.started) {
        wave.started = true;
        wave.startTime = wave.context.currentTime;
        wave.begin();
    } else {
        wave.settle();
    }
});

EM_JS(double, webAudioPulledFrames, (), {
    var wave = Module['vandrixWave'];
    return wave ? wave.played : 0;
});

EM_JS(void, webAudioReset, (), {
    var wave = Module['vandrixWave'];
    if (!wave) return;
    wave.restart();
    wave.ring = 0;
    wave.ringFrames = 0;
});

EM_JS(void, webAudioClose, (), {
    var wave = Module['vandrixWave'];
    if (!wave) return;
    wave.close();
    delete Module['vandrixWave'];
});

EM_JS(void, webAudioHold, (int held, int hidden), {
    var wave = Module['vandrixWave'];
    if (!wave) return;
    if (held >= 0) wave.held = held !== 0;
    if (hidden >= 0) wave.hidden = hidden !== 0;
    wave.settle();
});

namespace vandrix {

namespace {

enum class Kind { closed, web, silent };

struct WebWave {
    Kind kind = Kind::closed;
    std::int32_t rate = 44100;
    // The silent device's holds (the web device keeps its own in the page), and its time:
    // milliseconds of page time played before the current run, and the page time at which the
    // current run began (negative while held or stopped).
    bool held = false;
    bool hidden = false;
    double silentPlayedMs = 0.0;
    double silentRunSince = -1.0;
    bool silentStarted = false;
};

WebWave wave;

double silentPlayedMs() {
    double ms = wave.silentPlayedMs;
    if (wave.silentRunSince >= 0.0) ms += emscripten_get_now() - wave.silentRunSince;
    return ms;
}

// The silent device runs while started and held by neither hold.
void settleSilent() {
    if (!wave.silentStarted) return;
    const bool run = !wave.held && !wave.hidden;
    if (!run && wave.silentRunSince >= 0.0) {
        wave.silentPlayedMs = silentPlayedMs();
        wave.silentRunSince = -1.0;
    } else if (run && wave.silentRunSince < 0.0) {
        wave.silentRunSince = emscripten_get_now();
    }
}

}  // namespace

bool waveDeviceOpen(std::int32_t sampleRate) {
    waveDeviceClose();
    wave.rate = sampleRate;
    wave.held = false;
    wave.hidden = false;
    if (webAudioOpen(sampleRate)) {
        wave.kind = Kind::web;
        return true;
    }
    wave.kind = Kind::silent;
    wave.silentPlayedMs = 0.0;
    wave.silentRunSince = -1.0;
    wave.silentStarted = false;
    return true;
}

void waveDeviceStart(WaveHeader* header) {
    if (!header || !header->data || header->bytes < 4) return;
    header->flags |= kWavePrepared;
    wave.held = false;
    switch (wave.kind) {
        case Kind::web: webAudioWrite(header->data, header->bytes / 4); break;
        case Kind::silent:
            wave.silentPlayedMs = 0.0;
            wave.silentRunSince = -1.0;
            wave.silentStarted = true;
            settleSilent();
            break;
        case Kind::closed: break;
    }
}

std::uint32_t waveDevicePosition() {
    switch (wave.kind) {
        case Kind::web: {
            const auto frames = static_cast<std::uint64_t>(webAudioPulledFrames());
            return static_cast<std::uint32_t>(frames * 4);
        }
        case Kind::silent: {
            if (!wave.silentStarted) return 0;
            const auto frames = static_cast<std::uint64_t>(silentPlayedMs() * wave.rate / 1000.0);
            return static_cast<std::uint32_t>(frames * 4);
        }
        case Kind::closed: return 0;
    }
    return 0;
}

namespace {

void stopDevice() {
    switch (wave.kind) {
        case Kind::web: webAudioReset(); break;
        case Kind::silent:
            wave.silentStarted = false;
            wave.silentRunSince = -1.0;
            wave.silentPlayedMs = 0.0;
            break;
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
        case Kind::web: webAudioClose(); break;
        case Kind::silent: stopDevice(); break;
        case Kind::closed: break;
    }
    wave.kind = Kind::closed;
}

bool waveDeviceIsSilent() { return wave.kind == Kind::silent; }

void waveDevicePause(bool paused) {
    wave.held = paused;
    switch (wave.kind) {
        case Kind::web: webAudioHold(paused ? 1 : 0, -1); break;
        case Kind::silent: settleSilent(); break;
        case Kind::closed: break;
    }
}

void webWaveHidden(bool hidden) {
    wave.hidden = hidden;
    switch (wave.kind) {
        case Kind::web: webAudioHold(-1, hidden ? 1 : 0); break;
        case Kind::silent: settleSilent(); break;
        case Kind::closed: break;
    }
}

bool webWaveIsReal() { return wave.kind == Kind::web; }

}  // namespace vandrix
