// The software mixer: resampling voices added into float stereo frames, and the conversion of those
// frames to 16-bit PCM.
#pragma once

#include <cstdint>

#include "music/song.h"

namespace vandrix {

// Voice levels and gains are fixed point with 24 fractional bits: kGainOne is a gain of 1.0. A voice's
// volume is kGainOne at full note, envelope, fade and global volume; its left and right targets are
// that volume split by the panning, half of it on each side at the centre.
constexpr std::int32_t kGainBits = 24;
constexpr std::int32_t kGainOne = 1 << kGainBits;

struct Voice {
    std::int32_t index;
    std::int32_t volume;  // 0 ... kGainOne, proportional to the product of the channel's levels
    std::int32_t panning;
    std::uint32_t startOffset;
    Sample* sample;
    std::int32_t targetLeft;  // gains in kGainOne units, 0 ... kGainOne / 2
    std::int32_t targetRight;
    std::int32_t position;
    std::uint32_t fraction;
    std::uint32_t stepFraction;
    std::int32_t stepInteger;
    std::int32_t direction;  // 1 forward, 2 backward
    std::int32_t rampTargetLeft;
    std::int32_t rampTargetRight;
    std::int32_t currentLeft;  // the gains reached so far, kGainOne units
    std::int32_t currentRight;
    float rampStepLeft;
    float rampStepRight;
    std::int32_t rampFrames;
    // The engine has left the voice to fade out (a new note moved its channel to the twin voice):
    // once its gains have ramped to 0 nothing can make it heard again, and the mixer stops it.
    std::int32_t fadingOut;
};

constexpr int kVoiceCount = 256;
constexpr int kMixedVoices = 64;
constexpr std::int32_t kForward = 1;
constexpr std::int32_t kBackward = 2;

extern Voice voices[kVoiceCount];

// Forward loops shorter than kShortLoop values are played from a copy in which the loop repeats to
// at least kUnrolledLoop values, so that a voice reaches a loop end (and its chunk of frames ends)
// far less often. Every frame reads the same two values as in the short loop, so the sound is the
// same to the bit; only the voice's position may lie in a later repetition.
constexpr std::uint32_t kShortLoop = 1024;
constexpr std::uint32_t kUnrolledLoop = 4096;

// Gives a sample with a short forward loop its unrolled copy (replacing one it had); leaves other
// samples without one. Call it again after changing the sample's data or loop.
void unrollLoop(Sample& sample);

// Drops the sample's unrolled copy: the mixer plays its data again.
void dropUnrolledLoop(Sample& sample);

// Zeroes every voice and gives it its slot number and a step of exactly 1.0.
void resetVoices();

// Adds `frames` stereo frames of voices 0..63 into dest (left, right floats).
void mixVoices(float* dest, std::int32_t frames);

// Moves voices 0..63 on by `frames` frames exactly as mixVoices would, adding nothing: positions,
// loop directions, gain ramps and the ends of unlooped samples come out the same.
void advanceVoices(std::int32_t frames);

// The mixing loops: each path does as many frames at a time as it can (eight with AVX-512, four with
// AVX, two with SSE2) and leaves the rest to the narrower ones; all give the same bits. The processor
// chooses (`automatic`) unless a test or benchmark holds the mixer to one path and the ones below it.
enum class MixPath : std::uint8_t { automatic, scalar, sse2, avx, avx512 };

// True when this build and this processor can run the path.
bool mixPathAvailable(MixPath path);

// Holds the mixer to the path (and the narrower ones for the frames left over); false, changing
// nothing, for a path that is not available. Not to be called while another thread mixes.
bool setMixPath(MixPath path);

// Rounds (halves to even) and clips 2 x frames floats into 16-bit values.
void toPcm16(std::int16_t* dest, const float* src, std::int32_t frames);

}  // namespace vandrix
