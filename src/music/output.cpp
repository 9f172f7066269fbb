// The audio output: device, ring, pre-fill, feeder and the stop handshake; the manual device; and
// musicStart, which serves the demo's embedded song as an in-memory file.
#include "music/output.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "data/song_module.h"
#include "music/channel.h"
#include "music/engine.h"
#include "music/mix_rate.h"
#include "music/mixer.h"
#include "music/songfile.h"
#include "platform/thread.h"

namespace vandrix {

AudioOutput audioOutput{
    0, 44100, static_cast<float>(1.0 / 44100), 884, 88400, 128, static_cast<float>(1.0 / 128),
    nullptr, WaveHeader{}, nullptr, nullptr, nullptr, 0, {0}, {0}, nullptr, false, {0}, {0}, {1},
};

Song* musicSong = nullptr;

namespace {

constexpr double kThousand = 1000.0;

// The manual device: plays the ring only when advanceOutput moves it on.
struct ManualDevice {
    const std::int16_t* ring = nullptr;  // interleaved frames
    std::uint32_t ringFrames = 0;
    bool playing = false;
    std::uint64_t playedFrames = 0;
};

OutputDevice device = OutputDevice::platform;
ManualDevice manual;
bool deviceStarted = false;  // from deviceStart until deviceStop
bool paused = false;         // from pauseOutput(true) until pauseOutput(false) or a new playback

// The song as startPlayback left it before the pre-fill: a seek replays it from here.
Song songAtStart{};
// The block of the song (counted from its start, in blocks of the ring) that the device is playing.
// The feeder moves it on; the main thread reads it.
std::atomic<std::uint64_t> streamBlock{0};

// The song, its channels and its voices at the start of a block of a replay.
struct SongMoment {
    Song song;
    Channel channels[kChannelCount];
    Voice voices[kVoiceCount];
};

void keepMoment(SongMoment* moment, const Song* song) {
    moment->song = *song;
    std::copy(std::begin(channels), std::end(channels), std::begin(moment->channels));
    std::copy(std::begin(voices), std::end(voices), std::begin(moment->voices));
}

void returnToMoment(const SongMoment& moment, Song* song) {
    *song = moment.song;
    std::copy(std::begin(moment.channels), std::end(moment.channels), std::begin(channels));
    std::copy(std::begin(moment.voices), std::end(moment.voices), std::begin(voices));
}

// Replays keep a milestone every kMilestoneBlocks blocks (about 5 s at the demo's rate, 26 KB each),
// milestone i at block i * kMilestoneBlocks, so a later seek replays from the last one before its
// target instead of from the song's start. They hold from one start of playback to the next.
constexpr std::uint64_t kMilestoneBlocks = 256;
std::vector<SongMoment> milestones;
// A clock seek's song before the last block it replayed: where playback starts.
SongMoment beforeLastBlock;
// The stamp of the playing song's first block: the clock's reading at the song's start.
std::int32_t firstStampMs = 0;

// The device operations, on whichever device the output opened.
bool deviceOpen(std::int32_t sampleRate) {
    if (device == OutputDevice::platform) return waveDeviceOpen(sampleRate);
    manual = ManualDevice{};
    return true;
}

// Starts the device at the ring's first frame; the manual device can start `offset` frames in.
void deviceStart(WaveHeader* header, std::uint32_t offset = 0) {
    deviceStarted = true;
    if (device == OutputDevice::platform) {
        waveDeviceStart(header);
        if (paused) waveDevicePause(true);
        return;
    }
    header->flags |= kWavePrepared;
    manual.ring = static_cast<const std::int16_t*>(header->data);
    manual.ringFrames = header->bytes / 4;
    manual.playing = true;
    manual.playedFrames = offset;
}

std::uint32_t devicePosition() {
    if (device == OutputDevice::platform) return waveDevicePosition();
    return static_cast<std::uint32_t>(manual.playedFrames * 4);
}

// Stops a started device and takes the ring back from it.
void deviceStop(WaveHeader* header) {
    if (!deviceStarted) return;
    deviceStarted = false;
    if (device == OutputDevice::platform) {
        waveDeviceStop(header);
    } else {
        manual = ManualDevice{};
    }
    header->flags &= ~kWavePrepared;
}

void deviceClose() {
    if (device == OutputDevice::platform) waveDeviceClose();
    manual = ManualDevice{};
}

// Ends a running feeder thread; the ring and the stamps stay.
void haltFeeder() {
    audioOutput.stopRequest = 1;
    while (audioOutput.feederBusy.load()) {
    }
    if (audioOutput.feeder) {
        while (!audioOutput.feederExited.load()) threadSleep(50);
        feederThreadRelease();
        audioOutput.feeder = false;
    }
}

// Starts the feeder thread where the platform's device plays.
void launchFeeder() {
    audioOutput.stopRequest = 0;
    // Lowered before the thread exists, so a stop that comes before the thread runs still waits.
    audioOutput.feederExited = 0;
    audioOutput.feeder = device == OutputDevice::platform && feederThreadStart(feederMain);
    if (!audioOutput.feeder) audioOutput.feederExited = 1;
}

// Fills the whole ring from block 0 on and points the clock at block 0.
void prefillRing() {
    audioOutput.fillIndex = 0;
    audioOutput.playIndex = 0;
    do {
        fillBlock();
    } while (audioOutput.fillIndex != 0);
    audioOutput.clockMs = audioOutput.blockStamps[0].timeMs.load();
}

// The song, the channels and the voices as they were when playback started.
void rewindSong(Song* song) {
    resetVoices();
    *song = songAtStart;
    resetSongPlayback(song);
}

void releaseRing() {
    std::free(audioOutput.ring);
    audioOutput.ring = nullptr;
    audioOutput.header = WaveHeader{};
}

}  // namespace

std::int32_t blockCount() {
    return audioOutput.blockLength > 0 ? audioOutput.ringLength / audioOutput.blockLength : 0;
}

std::int32_t playbackTime(const Song* song) {
    if (!song || !audioOutput.blockStamps) return 0;
    return audioOutput.clockMs.load();
}

std::int32_t musicClock() { return playbackTime(musicSong); }

OutputDevice outputDevice() { return audioOutput.device ? device : OutputDevice::platform; }

bool openOutput(std::int32_t sampleRate, OutputDevice kind) {
    if (!songFileCallbacksSet()) return false;
    closeOutput();
    if (sampleRate < 8000 || sampleRate > 192000) return false;
    audioOutput.sampleRate = sampleRate;
    mixRate.sampleRate = sampleRate;
    device = kind;
    if (!deviceOpen(sampleRate)) {
        device = OutputDevice::platform;
        return false;
    }
    audioOutput.device = 1;
    audioOutput.rateReciprocal = static_cast<float>(1.0 / sampleRate);
    audioOutput.blockLength = (sampleRate * 20 / 1000 + 3) & ~3;
    audioOutput.ringLength = (1000 / 20) * audioOutput.blockLength * 2;
    setMixRate(sampleRate);
    audioOutput.rampLength = mixRate.rampLength;
    audioOutput.rampReciprocal = mixRate.rampReciprocal;
    resetVoices();
    return true;
}

void closeOutput() {
    // Nothing may write into the ring once it is gone: a running feeder is stopped first.
    if (audioOutput.song) stopPlayback(audioOutput.song);
    if (audioOutput.device) {
        deviceStop(&audioOutput.header);
        deviceClose();
        audioOutput.device = 0;
    }
    device = OutputDevice::platform;
    releaseRing();
    std::vector<SongMoment>().swap(milestones);
}

bool startPlayback(Song* song) {
    if (!song) return false;
    stopPlayback(song);
    if (!audioOutput.device) return false;
    resetSongPlayback(song);
    songAtStart = *song;
    milestones.clear();
    paused = false;
    streamBlock = 0;
    audioOutput.song = song;

    const std::int32_t blocks = blockCount();
    const auto ringFrames = static_cast<std::size_t>(audioOutput.ringLength);
    // A second start on an open device: the device lets go of the previous ring before it is freed.
    if (audioOutput.ring) {
        deviceStop(&audioOutput.header);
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
    const auto start = reinterpret_cast<std::uintptr_t>(audioOutput.mixBufferBlock);
    audioOutput.mixBuffer = reinterpret_cast<float*>((start + 15) & ~std::uintptr_t{15});

    prefillRing();
    firstStampMs = audioOutput.blockStamps[0].timeMs.load();
    deviceStart(&header);
    launchFeeder();
    return true;
}

bool stopPlayback(Song* song) {
    if (!song) return false;
    haltFeeder();
    std::free(audioOutput.mixBufferBlock);
    audioOutput.mixBufferBlock = nullptr;
    audioOutput.mixBuffer = nullptr;
    // The device goes on looping the ring until the output closes or playback starts again.
    if (audioOutput.header.data) audioOutput.header.flags &= ~kWavePrepared;
    audioOutput.song = nullptr;
    delete[] audioOutput.blockStamps;
    audioOutput.blockStamps = nullptr;
    return true;
}

void mixSong(Song* song, float* region, std::int32_t frames) {
    if (region) std::memset(region, 0, static_cast<std::size_t>(frames) * 2 * sizeof(float));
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
        if (cursor) {
            mixVoices(cursor, chunk);
            cursor += 2 * static_cast<std::size_t>(chunk);
        } else {
            advanceVoices(chunk);
        }
        done += chunk;
        left -= chunk;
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
    const std::uint32_t frames = devicePosition() / 4;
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
        streamBlock += 1;
        out.feederBusy = 0;
    }
}

void advanceOutput(std::uint32_t frames, PcmSink sink, void* user) {
    if (device != OutputDevice::manual || paused || !manual.playing || !manual.ring || manual.ringFrames == 0) return;
    while (frames > 0) {
        const auto at = static_cast<std::uint32_t>(manual.playedFrames % manual.ringFrames);
        std::uint32_t run = manual.ringFrames - at;
        if (run > frames) run = frames;
        if (sink) sink(manual.ring + 2 * static_cast<std::size_t>(at), run, user);
        manual.playedFrames += run;
        frames -= run;
    }
    feederPass();
}

namespace {

// Plays from block `block`, `offset` frames into it (the manual device only; the platform's device
// starts at the block's first frame), with the feeder halted, the device stopped and the song, its
// channels and its voices as they are at the block's start: the ring is filled from there.
bool playFromBlock(std::uint64_t block, std::uint32_t offset) {
    prefillRing();
    streamBlock = block;
    deviceStart(&audioOutput.header, offset);
    launchFeeder();
    return true;
}

bool readyToSeek() {
    const AudioOutput& out = audioOutput;
    return out.song && out.blockStamps && out.mixBuffer && deviceStarted;
}

void haltPlayback() {
    haltFeeder();
    deviceStop(&audioOutput.header);
}

// Brings the song to milestone `index`, or to the last one kept before it, or to its start when none
// is kept; the block it is at.
std::uint64_t replayFrom(Song* song, std::size_t index) {
    if (milestones.empty()) {
        rewindSong(song);
        return 0;
    }
    index = std::min(index, milestones.size() - 1);
    returnToMoment(milestones[index], song);
    return index * kMilestoneBlocks;
}

// Moves the song through block `block` unmixed, keeping the milestone at its start first if it is
// the next one to keep.
void replayBlock(Song* song, std::uint64_t block) {
    if (block % kMilestoneBlocks == 0 && block / kMilestoneBlocks == milestones.size()) {
        milestones.emplace_back();
        keepMoment(&milestones.back(), song);
    }
    mixSong(song, nullptr, audioOutput.blockLength);
}

// Brings playback to block `block` of the song, `offset` frames into it: the song is replayed through
// its ticks with the voices moved on unmixed, block by block as the ring would have mixed it, so the
// song time sums the same truncated milliseconds; then the ring is filled.
bool seekTo(std::uint64_t block, std::uint32_t offset) {
    AudioOutput& out = audioOutput;
    if (!readyToSeek()) return false;
    haltPlayback();
    for (std::uint64_t b = replayFrom(out.song, block / kMilestoneBlocks); b < block; ++b) replayBlock(out.song, b);
    return playFromBlock(block, offset);
}

}  // namespace

bool seekOutputToFrame(std::uint64_t frame) {
    if (audioOutput.blockLength <= 0) return false;
    const auto length = static_cast<std::uint64_t>(audioOutput.blockLength);
    return seekTo(frame / length, static_cast<std::uint32_t>(frame % length));
}

bool seekOutputToClock(std::int32_t ms) {
    AudioOutput& out = audioOutput;
    Song* song = out.song;
    if (!readyToSeek()) return false;
    haltPlayback();
    // The song is replayed, block by block, to the first block during which its time reaches `ms`;
    // playback starts at that block's start. A block adds at most its length in milliseconds, so the
    // song, channels and voices are kept before each block that may reach `ms`, and the one kept
    // before the last block mixed is where playback starts.
    const auto blockMs =
        static_cast<std::int32_t>(out.blockLength * static_cast<double>(out.rateReciprocal) * kThousand) + 1;
    // A song whose blocks add no whole millisecond stops after as many blocks as milliseconds.
    const std::uint64_t limit = ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
    // The replay starts from the last milestone still before `ms` and not past the limit.
    std::size_t from = 0;
    while (from + 1 < milestones.size() && milestones[from + 1].song.timeMs < ms &&
           (from + 1) * kMilestoneBlocks <= limit)
        ++from;
    std::uint64_t block = replayFrom(song, from);
    for (; block < limit; ++block) {
        if (song->timeMs + blockMs >= ms) keepMoment(&beforeLastBlock, song);
        replayBlock(song, block);
        if (song->timeMs >= ms) break;
    }
    if (block < limit) returnToMoment(beforeLastBlock, song);
    return playFromBlock(block, 0);
}

bool swapPlayingSong(Song* song) {
    AudioOutput& out = audioOutput;
    if (!song || song == out.song || !readyToSeek()) return false;
    // The device plays on from the ring (up to two seconds of the old song ahead of it) while the new
    // song is replayed; only the feeder stops.
    haltFeeder();
    const std::int32_t blocks = blockCount();
    const auto ringFrames = static_cast<std::uint32_t>(out.ringLength);
    const auto length = static_cast<std::uint32_t>(out.blockLength);
    auto blockAfterDevice = [&] {
        return static_cast<std::int32_t>(((devicePosition() / 4 % ringFrames) / length + 1) % blocks);
    };
    std::int32_t next = blockAfterDevice();
    // The new song is taken up at the old one's place: the clock it shows on block `next` is the
    // one the old song would have shown there, counted from each song's first block.
    const std::int32_t target = out.blockStamps[next].timeMs.load() - firstStampMs;

    resetVoices();
    resetSongPlayback(song);
    songAtStart = *song;
    milestones.clear();
    out.song = song;
    const auto blockMs =
        static_cast<std::int32_t>(out.blockLength * static_cast<double>(out.rateReciprocal) * kThousand) + 1;
    // As in a clock seek: replayed block by block to the first block whose stamp reaches the target,
    // and brought back to that block's start. A song whose blocks add no whole millisecond stops
    // after as many blocks as milliseconds.
    const std::uint64_t limit = target > 0 ? static_cast<std::uint64_t>(target) + 1 : 1;
    std::int32_t first = 0;
    std::uint64_t block = 0;
    for (; block < limit; ++block) {
        if (block == 0 || song->timeMs - first + blockMs >= target) keepMoment(&beforeLastBlock, song);
        replayBlock(song, block);
        if (block == 0) first = song->timeMs;
        if (song->timeMs - first >= target) break;
    }
    if (block < limit) returnToMoment(beforeLastBlock, song);
    // The device moved on during the replay: the song moves on with it, block for block, so that
    // the block it takes up on is still ahead of the device.
    for (std::int32_t now = blockAfterDevice(); next != now; next = (next + 1) % blocks) replayBlock(song, block++);

    // Every block but the one the device plays now is refilled from the new song; the feeder
    // refills that one when the device leaves it, and the clock moves to the new song's stamps
    // then.
    out.fillIndex = next;
    for (std::int32_t i = 0; i + 1 < blocks; ++i) fillBlock();
    out.playIndex = out.fillIndex;
    // The feeder counts the device into block `next`, which holds block `block` of the new song.
    streamBlock = block - 1;
    firstStampMs = first;
    launchFeeder();
    return true;
}

std::int32_t firstClock() { return audioOutput.blockStamps ? firstStampMs : 0; }

void pauseOutput(bool pause) {
    if (pause == paused) return;
    paused = pause;
    if (device == OutputDevice::platform && deviceStarted) waveDevicePause(pause);
}

bool outputPaused() { return paused; }

std::uint64_t outputBlock() { return streamBlock.load(); }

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

bool musicStart() {
    return musicStartWith(reinterpret_cast<const std::uint8_t*>(data::songModule),
                          static_cast<std::int32_t>(data::songModuleSize));
}

bool musicStartWith(const std::uint8_t* module, std::int32_t size) {
    setMemoryFileSource(module, size);
    setSongFileCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, memoryFileSeek, memoryFileTell);
    bool opened = openOutput(44100);
    // A platform without any sound device plays on the manual device, which its host moves on.
    if (!opened && waveDeviceIsSilent()) opened = openOutput(44100, OutputDevice::manual);
    musicSong = createSong("module");
    if (!opened) return false;
    return startPlayback(musicSong);
}

bool musicSwapWith(const std::uint8_t* module, std::int32_t size) {
    if (!musicSong || audioOutput.song != musicSong) return false;
    useMemoryFile(module, size);
    Song* song = createSong("module");
    if (!song) return false;
    Song* old = musicSong;
    if (!swapPlayingSong(song)) {
        releaseSong(song);
        return false;
    }
    musicSong = song;
    // The feeder plays the new song only, and the voices no longer point at the old one's samples.
    releaseSong(old);
    return true;
}

void musicStop() {
    freeSong(musicSong);
    musicSong = nullptr;
    closeOutput();
}

}  // namespace vandrix
