// The audio output: device, ring, pre-fill, feeder and the stop handshake.
#include "music/output.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "music/engine.h"
#include "music/mixer.h"
#include "platform/thread.h"

namespace vandrix {

namespace {

constexpr double kThousand = 1000.0;

void releaseRing() {
    std::free(audioOutput.ring);
    audioOutput.ring = nullptr;
    audioOutput.header = WaveHeader{};
}

}  // namespace

bool openOutput(std::int32_t sampleRate) {
    if (!songFileCallbacksSet()) return false;
    closeOutput();
    if (sampleRate < 8000 || sampleRate > 192000) return false;
    audioOutput.sampleRate = sampleRate;
    if (!waveDeviceOpen(sampleRate)) return false;
    audioOutput.device = 1;
    audioOutput.rateReciprocal = static_cast<float>(1.0 / sampleRate);
    audioOutput.blockLength = (sampleRate * 20 / 1000 + 3) & ~3;
    audioOutput.ringLength = (1000 / 20) * audioOutput.blockLength * 2;
    audioOutput.rampLength = sampleRate * 128 / 44100;
    audioOutput.rampReciprocal = static_cast<float>(1.0 / audioOutput.rampLength);
    resetVoices();
    return true;
}

void closeOutput() {
    // Nothing may write into the ring once it is gone: a running feeder is stopped first.
    if (audioOutput.song) stopPlayback(audioOutput.song);
    if (audioOutput.device) {
        waveDeviceReset();
        waveDeviceClose();
        audioOutput.device = 0;
    }
    releaseRing();
}

bool startPlayback(Song* song) {
    if (!song) return false;
    stopPlayback(song);
    if (!audioOutput.device) return false;
    resetSongPlayback(song);
    audioOutput.song = song;

    const std::int32_t blocks = blockCount();
    const auto ringFrames = static_cast<std::size_t>(audioOutput.ringLength);
    // A second start on an open device: the device lets go of the previous ring before it is freed.
    if (audioOutput.ring) {
        waveDeviceReset();
        releaseRing();
    }
    audioOutput.blockStamps = new (std::nothrow) BlockStamp[static_cast<std::size_t>(blocks)];
    audioOutput.ring = static_cast<std::int16_t*>(std::calloc(ringFrames * 2, sizeof(std::int16_t)));
    audioOutput.mixBufferBlock = std::calloc(ringFrames * 2 * sizeof(float) + 256, 1);
    if (!audioOutput.blockStamps || !audioOutput.ring || !audioOutput.mixBufferBlock) {
        stopPlayback(song);
        releaseRing();
        return false;
    }
    for (std::int32_t i = 0; i < blocks; ++i) {
        audioOutput.blockStamps[i].orderPos = 0;
        audioOutput.blockStamps[i].row = 0;
        audioOutput.blockStamps[i].timeMs = 0;
    }
    WaveHeader& header = audioOutput.header;
    header.data = audioOutput.ring;
    header.bytes = static_cast<std::uint32_t>(audioOutput.ringLength) * 4;
    header.flags = kWaveBeginLoop | kWaveEndLoop;
    header.loops = 0xffffffffu;
    waveDevicePrepare(&header);
    const auto start = reinterpret_cast<std::uintptr_t>(audioOutput.mixBufferBlock);
    audioOutput.mixBuffer = reinterpret_cast<float*>((start + 15) & ~std::uintptr_t{15});

    audioOutput.fillIndex = 0;
    audioOutput.playIndex = 0;
    do {
        fillBlock();
    } while (audioOutput.fillIndex != 0);
    audioOutput.clockMs = audioOutput.blockStamps[0].timeMs.load();
    waveDeviceWrite(&header);
    audioOutput.stopRequest = 0;
    // Lowered before the thread exists, so a stop that comes before the thread runs still waits.
    audioOutput.feederExited = 0;
    audioOutput.feeder = feederThreadStart(feederMain);
    if (!audioOutput.feeder) audioOutput.feederExited = 1;
    return true;
}

bool stopPlayback(Song* song) {
    if (!song) return false;
    audioOutput.stopRequest = 1;
    while (audioOutput.feederBusy.load()) {
    }
    if (audioOutput.feeder) {
        while (!audioOutput.feederExited.load()) threadSleep(50);
        feederThreadRelease();
        audioOutput.feeder = false;
    }
    std::free(audioOutput.mixBufferBlock);
    audioOutput.mixBufferBlock = nullptr;
    audioOutput.mixBuffer = nullptr;
    if (audioOutput.header.data) {
        waveDeviceUnprepare(&audioOutput.header);
        audioOutput.header.flags &= ~kWavePrepared;
    }
    audioOutput.song = nullptr;
    delete[] audioOutput.blockStamps;
    audioOutput.blockStamps = nullptr;
    return true;
}

void mixSong(Song* song, float* region, std::int32_t frames) {
    std::memset(region, 0, static_cast<std::size_t>(frames) * 2 * sizeof(float));
    std::int32_t left = song->samplesToTick;
    std::int32_t done = 0;
    float* cursor = region;
    const double reciprocal = audioOutput.rateReciprocal;
    while (done < frames) {
        if (left <= 0) {
            if (song->tickProc) {
                song->tickProc(song);
            } else {
                tickSong(song);
            }
            left = song->samplesPerTick;
            // A tick always lasts at least one frame, so every block comes to an end.
            if (left < 1) left = 1;
        }
        std::int32_t chunk = left;
        if (done + chunk > frames) chunk = frames - done;
        mixVoices(cursor, chunk);
        done += chunk;
        left -= chunk;
        cursor += 2 * static_cast<std::size_t>(chunk);
        song->timeMs += static_cast<std::int32_t>(chunk * reciprocal * kThousand);
    }
    song->samplesToTick = left;
}

void fillBlock() {
    AudioOutput& out = audioOutput;
    Song* song = out.song;
    if (!song || !out.mixBuffer || !out.blockStamps) return;
    const std::int32_t blockLength = out.blockLength;
    const std::size_t base = static_cast<std::size_t>(out.fillIndex) * static_cast<std::size_t>(blockLength);
    float* region = out.mixBuffer + base * 2;
    mixSong(song, region, blockLength);
    BlockStamp& stamp = out.blockStamps[out.fillIndex];
    stamp.orderPos = static_cast<std::uint8_t>(song->orderPos);
    stamp.row = static_cast<std::uint8_t>(song->row);
    stamp.timeMs = song->timeMs;
    toPcm16(out.ring + base * 2, region, blockLength);
    out.fillIndex += 1;
    if (out.fillIndex >= blockCount()) out.fillIndex = 0;
}

void feederPass() {
    AudioOutput& out = audioOutput;
    if (!out.song || !out.blockStamps || out.blockLength <= 0 || out.ringLength <= 0) return;
    const std::uint32_t frames = waveDevicePosition() / 4;
    const auto playBlock = static_cast<std::int32_t>((frames % static_cast<std::uint32_t>(out.ringLength)) /
                                                     static_cast<std::uint32_t>(out.blockLength));
    const std::int32_t blocks = blockCount();
    while (out.fillIndex != playBlock) {
        out.feederBusy = 1;
        fillBlock();
        std::int32_t next = out.playIndex.load() + 1;
        if (next >= blocks) next = 0;
        out.playIndex = next;
        out.clockMs = out.blockStamps[next].timeMs.load();
        out.feederBusy = 0;
    }
}

int feederMain() {
    audioOutput.feederExited = 0;
    while (!audioOutput.stopRequest.load()) {
        feederPass();
        threadSleep(5);
    }
    audioOutput.feederExited = 1;
    return 0;
}

bool freeSong(Song* song) {
    if (!song) return false;
    while (audioOutput.feederBusy.load()) {
    }
    stopPlayback(song);
    // The voices may still point at this song's samples: they go back to their idle state.
    resetVoices();
    releaseSong(song);
    return true;
}

void musicStop() {
    freeSong(musicSong);
    musicSong = nullptr;
    closeOutput();
}

}  // namespace vandrix
