/*
 * Plays a looping ring of interleaved 16-bit stereo frames (4 bytes each) only as far as its host
 * moves it with virtualWaveAdvance. write makes the header's data the ring and restarts at frame
 * 0, and position reports the frames played as bytes, cut to 32 bits. reset and close drop the
 * ring, so advancing does nothing until the next write. The sink set by virtualWaveSetSink is kept
 * across open, reset and close.
 */
#include "platform/offline/virtual_wave.h"

#include <cstddef>

namespace vandrix {

namespace {

struct VirtualWave {
    const std::int16_t* ring = nullptr;  // interleaved frames
    std::uint32_t ringFrames = 0;
    bool playing = false;
    std::uint64_t playedFrames = 0;
    WaveSink sink = nullptr;
    void* sinkUser = nullptr;
};

VirtualWave wave;

}  // namespace

namespace virtualwave {

void open() {
    wave.ring = nullptr;
    wave.ringFrames = 0;
    wave.playing = false;
    wave.playedFrames = 0;
}

void prepare(WaveHeader* header) {
    if (!header) return;
    header->flags |= kWavePrepared;
}

void write(WaveHeader* header) {
    // A header shorter than one frame is ignored and the ring in use stays; a trailing partial
    // frame is dropped, so 10 bytes give 2 frames.
    if (!header || !header->data || header->bytes < 4) return;
    wave.ring = static_cast<const std::int16_t*>(header->data);
    wave.ringFrames = header->bytes / 4;
    wave.playing = true;
    wave.playedFrames = 0;
}

std::uint32_t position() { return static_cast<std::uint32_t>(wave.playedFrames * 4); }

void reset() {
    wave.ring = nullptr;
    wave.ringFrames = 0;
    wave.playing = false;
    wave.playedFrames = 0;
}

void close() { reset(); }

}  // namespace virtualwave

void virtualWaveSetSink(WaveSink sink, void* user) {
    wave.sink = sink;
    wave.sinkUser = user;
}

void virtualWaveAdvance(std::uint32_t frames) {
    if (!wave.playing || !wave.ring || wave.ringFrames == 0) return;
    while (frames > 0) {
        // Each pass stops at the ring's end: with 1000 frames, at 900, advancing 250 hands the
        // sink 100 frames from 900, then 150 from 0.
        const auto at = static_cast<std::uint32_t>(wave.playedFrames % wave.ringFrames);
        std::uint32_t run = wave.ringFrames - at;
        if (run > frames) run = frames;
        // The frames count as played even without a sink, so the position still moves on.
        if (wave.sink) wave.sink(wave.ring + 2 * static_cast<std::size_t>(at), run, wave.sinkUser);
        wave.playedFrames += run;
        frames -= run;
    }
}

}  // namespace vandrix
