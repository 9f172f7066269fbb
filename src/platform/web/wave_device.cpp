// The web backend's wave device. WebAudio plays the looping ring: a ScriptProcessorNode on an
// AudioContext of the demo's own rate (44100 Hz; the browser resamples to the output's rate) pulls
// 16-bit stereo frames from the ring on the page's main thread, and the device's position is the
// number of frames it has pulled. The engine mixes at 44100 Hz rather than at the output's own
// rate because the song time, and with it the whole timeline, is summed from each chunk's
// milliseconds truncated at that rate: at another rate the captions and pictures would fall on
// other moments of the music than they do in the native demo. Right after each pull the music's feeder pass refills what was
// taken, so the ring stays two seconds ahead whatever the frame rate is, and nothing is pulled
// while the context is suspended: picture and sound stop and go on together.
//
// Two things hold the device: the listener's pause (waveDevicePause) and the page being hidden
// (webWaveHidden). It plays only when neither does, so a tab shown again after a pause stays paused.
// The context is suspended or resumed once the page's event is handled, after the music's calls
// have settled: a seek while paused stops, restarts and pauses the device again in one go, and the
// context must not run in between (it would pull a buffer and move the clock).
//
// When the browser offers no WebAudio, a silent device stands in whose position follows the
// page's clock at the nominal rate, so the demo still runs on time.
#include <emscripten.h>

#include <cstdint>

#include "platform/wave_device.h"
#include "platform/web/web.h"

// The ScriptProcessorNode's buffer: 4096 frames (93 ms at 44100 Hz) leaves the page's main thread
// room for a slow frame before the browser runs out of sound.
EM_JS(int, webAudioOpen, (int rate, int bufferFrames), {
    var Context = globalThis.AudioContext || globalThis.webkitAudioContext;
    if (!Context) return 0;
    var context;
    try {
        context = new Context({sampleRate: rate, latencyHint: 'playback'});
    } catch (e) {
        return 0;
    }
    if (context.sampleRate !== rate || !context.createScriptProcessor) {
        context.close();
        return 0;
    }
    var node = context.createScriptProcessor(bufferFrames, 0, 2);
    // pulled: frames since the last start (the position); total: since the first start.
    var wave = {
        context: context, node: node, ring: 0, ringFrames: 0, pulled: 0, total: 0,
        pulls: 0, late: 0, firstTime: 0, resumed: false, startTime: 0, started: false,
        held: false, hidden: false, running: false, settling: false
    };
    // Brings the context to what the two holds ask, once the calls of the event being handled are
    // done, and one change at a time: a suspend asked while a resume is still under way does
    // nothing (the context still reads suspended), so each change is awaited and the holds are
    // looked at again after it.
    function step() {
        if (Module['vandrixWave'] !== wave) return;
        if (!wave.held && !wave.hidden) {
            if (!wave.running) return change(true);
        } else if (wave.running) {
            return change(false);
        }
        wave.settling = false;
    }
    function change(run) {
        wave.settling = true;
        wave.running = run;
        // The audio clock and the pulls line up anew after a pause.
        if (run) wave.resumed = true;
        (run ? context.resume() : context.suspend()).then(step, step);
    }
    wave.settle = function() {
        if (wave.settling) return;
        wave.settling = true;
        Promise.resolve().then(step);
    };
    // The first start, inside the listener's click, where the browser lets sound begin.
    wave.begin = function() {
        if (wave.hidden) wave.settle();
        else change(true);
    };
    node.onaudioprocess = function(event) {
        var left = event.outputBuffer.getChannelData(0);
        var right = event.outputBuffer.getChannelData(1);
        var frames = left.length;
        if (!wave.ringFrames) {
            left.fill(0);
            right.fill(0);
            return;
        }
        // The browser plays the buffers one after the other from the first one filled; a buffer
        // filled after the audio clock has passed the moment it was due to start means the
        // browser played silence in its place.
        var now = context.currentTime;
        if (wave.resumed) {
            // The audio clock and the pulls line up anew after a start or a pause.
            wave.firstTime = now - wave.pulled / rate;
            wave.resumed = false;
        } else if (now - wave.firstTime > (wave.pulled + frames) / rate) {
            wave.late++;
        }
        var base = wave.ring >> 1;
        var at = wave.pulled % wave.ringFrames;
        for (var i = 0; i < frames; i++) {
            left[i] = HEAP16[base + 2 * at] / 32768;
            right[i] = HEAP16[base + 2 * at + 1] / 32768;
            if (++at === wave.ringFrames) at = 0;
        }
        wave.pulled += frames;
        wave.total += frames;
        wave.pulls++;
        Module['_webAudioPulled']();
    };
    node.connect(context.destination);
    Module['vandrixWave'] = wave;
    return 1;
});

EM_JS(void, webAudioWrite, (const void* ring, std::uint32_t ringFrames), {
    var wave = Module['vandrixWave'];
    if (!wave) return;
    wave.ring = ring;
    wave.ringFrames = ringFrames;
    wave.pulled = 0;
    wave.resumed = true;
    wave.held = false;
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
    return wave ? wave.pulled : 0;
});

EM_JS(void, webAudioReset, (), {
    var wave = Module['vandrixWave'];
    if (!wave) return;
    wave.ring = 0;
    wave.ringFrames = 0;
    wave.pulled = 0;
});

EM_JS(void, webAudioClose, (), {
    var wave = Module['vandrixWave'];
    if (!wave) return;
    wave.ring = 0;
    wave.ringFrames = 0;
    wave.node.onaudioprocess = null;
    wave.node.disconnect();
    wave.context.close();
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

constexpr int scriptBufferFrames = 4096;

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
    if (webAudioOpen(sampleRate, scriptBufferFrames)) {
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
