// The output's state. It lives apart from the output's operations so that the engine and the mixer,
// which read the rate and the ramp length from it, need no wave device.
#include "music/output.h"

namespace vandrix {

AudioOutput audioOutput{
    0, 44100, static_cast<float>(1.0 / 44100), 884, 88400, 128, static_cast<float>(1.0 / 128),
    nullptr, WaveHeader{}, nullptr, nullptr, nullptr, 0, {0}, {0}, nullptr, false, {0}, {0}, {1},
};

Song* musicSong = nullptr;

std::int32_t blockCount() {
    return audioOutput.blockLength > 0 ? audioOutput.ringLength / audioOutput.blockLength : 0;
}

std::int32_t playbackTime(const Song* song) {
    if (!song || !audioOutput.blockStamps) return 0;
    return audioOutput.clockMs.load();
}

std::int32_t musicClock() { return playbackTime(musicSong); }

}  // namespace vandrix
