// The software mixer: resampling voices added into float stereo frames, and the conversion of those
// frames to 16-bit PCM.
#pragma once

#include <cstdint>

#include "music/song.h"

namespace vandrix {

struct Voice {
    std::int32_t index;
    std::int32_t volume;
    std::int32_t panning;
    std::uint32_t startOffset;
    Sample* sample;
    std::int32_t targetLeft;
    std::int32_t targetRight;
    std::int32_t position;
    std::uint32_t fraction;
    std::uint32_t stepFraction;
    std::int32_t stepInteger;
    std::int32_t direction;  // 1 forward, 2 backward
    std::int32_t rampTargetLeft;
    std::int32_t rampTargetRight;
    std::int32_t currentLeft;   // gain x 256
    std::int32_t currentRight;
    float rampStepLeft;
    float rampStepRight;
    std::int32_t rampFrames;
};

constexpr int kVoiceCount = 256;
constexpr int kMixedVoices = 64;
constexpr std::int32_t kForward = 1;
constexpr std::int32_t kBackward = 2;

extern Voice voices[kVoiceCount];

// Zeroes every voice and gives it its slot number and a step of exactly 1.0.
void resetVoices();

// Adds `frames` stereo frames of voices 0..63 into dest (left, right floats).
void mixVoices(float* dest, std::int32_t frames);

// Moves voices 0..63 on by `frames` frames exactly as mixVoices would, adding nothing: positions,
// loop directions, gain ramps and the ends of unlooped samples come out the same.
void advanceVoices(std::int32_t frames);

// Rounds (halves to even) and clips 2 x frames floats into 16-bit values.
void toPcm16(std::int16_t* dest, const float* src, std::int32_t frames);

}  // namespace vandrix
