// Instrument sample synthesis for the song tool. Every generator is deterministic: the same
// parameters give the same sample bytes on every machine (noise comes from a fixed LCG).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vandrix::songtool {

enum class LoopKind { none, forward, pingPong };

// One synthesised sample, already quantised to the stored bit depth.
struct SynthSample {
    std::vector<std::int16_t> data;  // 16-bit values; 8-bit samples hold multiples of 256
    std::uint32_t loopStart = 0;     // in samples
    std::uint32_t loopLength = 0;    // in samples; 0 without a loop
    LoopKind loop = LoopKind::none;
    int bits = 8;
};

// Named numeric parameters of a generator, as written in the score (key=value).
using SynthParams = std::map<std::string, double>;

// Renders the generator `kind` ("kick", "snare", "hat", "wave", "pad", "pluck", "noise") at the
// playback rate that note C-4 gets with the given relative note. Returns false with a message in
// `error` for an unknown generator or an unusable parameter.
bool synthesise(const std::string& kind, const SynthParams& params, int relativeNote,
                SynthSample& out, std::string& error);

}  // namespace vandrix::songtool
