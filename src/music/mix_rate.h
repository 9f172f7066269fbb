// The rate the engine and the mixer work at, and the length of the mixer's gain ramps. The output
// sets them when it opens; until then they hold the values of 44100 Hz, so the engine and the mixer
// also work on their own.
#pragma once

#include <cstdint>

namespace vandrix {

struct MixRate {
    std::int32_t sampleRate;
    std::int32_t rampLength;  // sampleRate * 128 / 44100 (integer division); 128 at 44100 Hz
    float rampReciprocal;     // 1 / rampLength in single precision
};

extern MixRate mixRate;

// Sets the rate and the ramp that follows from it.
void setMixRate(std::int32_t sampleRate);

}  // namespace vandrix
