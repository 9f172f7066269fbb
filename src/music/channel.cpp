// Channel modulation and voice update.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "music/channel.h"
#include "music/mix_rate.h"

namespace vandrix {

Channel channels[kChannelCount];
const Instrument emptyInstrument{};

namespace {

// Single-precision constants, rounded to float before they enter a double expression.
constexpr double kVibratoStep = static_cast<double>(0.049087375f);
constexpr double kAutoVibratoStep = static_cast<double>(0.024543688f);
constexpr double kTwelfth = static_cast<double>(1.0f / 12.0f);
constexpr double kLinearStep = static_cast<double>(1.0f / 768.0f);

// The wave tables, computed once with the very expressions they stand for.
struct WaveTables {
    // Entry p + 32 holds |sin(2p step)| x 256 truncated, so the wave is never negative and the
    // sign comes from the position.
    std::int32_t sine[64];       // vibrato and tremolo, positions -32 ... 31
    std::int32_t autoSine[256];  // auto-vibrato, positions 0 ... 255
    WaveTables() {
        for (std::int32_t p = -32; p < 32; ++p) sine[p + 32] = static_cast<std::int32_t>(std::fabs(std::sin(p * 2 * kVibratoStep) * 256));
        for (std::int32_t p = 0; p < 256; ++p) autoSine[p] = static_cast<std::int32_t>(std::sin(p * kAutoVibratoStep) * 64);
    }
};
const WaveTables waves;

std::int32_t sineWave(std::int32_t position) {
    if (position >= -32 && position < 32) return waves.sine[position + 32];
    return static_cast<std::int32_t>(std::fabs(std::sin(position * 2 * kVibratoStep) * 256));
}

// Falls from 255 at -32 to 7 at -1, then rises from 0 at 0 to 248 at 31: (-1 x 8) & 0xff = 248 and
// 255 - 248 = 7.
std::int32_t rampWave(std::int32_t position) {
    const std::int32_t bits = (position * 8) & 0xff;
    return position >= 0 ? bits : 255 - bits;
}

// Adds the speed in 8 bits and folds anything above 31 down by 64: position 30 with speed 4 gives
// 34, then -30.
std::int8_t advancePhase(std::int8_t position, std::uint8_t speed) {
    auto next = static_cast<std::int8_t>(static_cast<std::uint8_t>(position + speed));
    if (next > 31) next = static_cast<std::int8_t>(next - 64);
    return next;
}

// The volume split by the panning: at the centre half of it on each side (127/510 and 128/510).
void setTargets(Voice& voice) {
    const std::int64_t volume = voice.volume;
    // At panning 0 the left side gets 255/510, half the volume, and the right side none; at 255 it
    // is the reverse.
    voice.targetLeft = static_cast<std::int32_t>(volume * (255 - voice.panning) / 510);
    voice.targetRight = static_cast<std::int32_t>(volume * voice.panning / 510);
}

// The product of note volume (64), envelope (64), fade (65536) and global volume (64) in kGainOne
// units: full levels make 2^34, shifted down by 10. Proportional to every factor down to the last
// step of a fade; quiet notes keep their level instead of being rounded to silence.
std::int32_t voiceVolume(const Channel& channel, const Song& song) {
    // volumeDelta is the tremolo or tremor offset; the sum is clamped so the delta cannot push the
    // note volume past 0 or 64.
    const std::int64_t note = std::clamp<std::int64_t>(channel.volume + channel.volumeDelta, 0, 64);
    const std::int64_t envelope = std::clamp<std::int64_t>(channel.envVolume, 0, 64);
    const std::int64_t fade = std::clamp<std::int64_t>(channel.fadeVolume, 0, 65536);
    const std::int64_t global = std::clamp<std::int64_t>(song.globalVolume, 0, 64);
    return static_cast<std::int32_t>((note * envelope * fade * global) >> (34 - kGainBits));
}

}  // namespace

void stepTonePorta(Channel& channel) {
    // Moves by four times the speed without passing the target: period 400, target 410 and speed 3
    // give 412, which is held at 410.
    const std::int32_t step = channel.portaSpeed * 4;
    if (channel.period < channel.portaTarget) {
        channel.period += step;
        if (channel.period > channel.portaTarget) channel.period = channel.portaTarget;
    } else if (channel.period > channel.portaTarget) {
        channel.period -= step;
        if (channel.period < channel.portaTarget) channel.period = channel.portaTarget;
    }
    channel.updateFlags |= kUpdateFrequency;
}

void applyVibrato(Channel& channel, bool linear) {
    std::int32_t w;
    // The low two bits choose the wave: 0 sine, 1 ramp, 2 and 3 a constant 255.
    switch (channel.waveControl & 3) {
        case 0: w = sineWave(channel.vibratoPos); break;
        case 1: w = rampWave(channel.vibratoPos); break;
        default: w = 255; break;
    }
    // The depth is scaled by wave / 32 with the low two bits cleared: wave 255 and depth 8 give
    // 2040 >> 5 = 63, then 60.
    const std::int32_t d = ((w * channel.vibratoDepth) >> 5) & ~3;
    // The first half of the wave lowers the pitch: a larger period with the Amiga table, a negative
    // offset with the linear one (whose offsets raise the pitch).
    const bool lower = channel.vibratoPos >= 0;
    channel.periodDelta = lower == linear ? -d : d;
    channel.updateFlags |= kUpdateFrequency;
}

void advanceVibrato(Channel& channel) { channel.vibratoPos = advancePhase(channel.vibratoPos, channel.vibratoSpeed); }

void applyTremolo(Channel& channel, bool advance) {
    std::int32_t w;
    // Bits 4 and 5 choose the wave; here 3 falls back to sine, where vibrato treats 3 as constant.
    switch ((channel.waveControl >> 4) & 3) {
        case 1: w = rampWave(channel.tremoloPos); break;
        case 2: w = 255; break;
        default: w = sineWave(channel.tremoloPos); break;
    }
    std::int32_t d = (w * channel.tremoloDepth) >> 6;
    // Non-negative positions raise the volume and negative ones lower it, and the delta is clipped
    // so volume plus delta stays within 0 to 64.
    if (channel.tremoloPos >= 0) {
        if (channel.volume + d > 64) d = 64 - channel.volume;
        channel.volumeDelta = d;
    } else {
        if (d > channel.volume) d = channel.volume;
        channel.volumeDelta = -d;
    }
    if (advance) channel.tremoloPos = advancePhase(channel.tremoloPos, channel.tremoloSpeed);
    channel.updateFlags |= kUpdateVolume;
}

void stepTremor(Channel& channel) {
    // The note sounds for tremorOn ticks and is silenced for tremorOff ticks: on 2 and off 3 play
    // at counts 0 and 1, mute at 2 to 4, then wrap to 0.
    if (channel.tremorCount >= channel.tremorOn) channel.volumeDelta = -channel.volume;
    channel.tremorCount = static_cast<std::uint8_t>(channel.tremorCount + 1);
    if (channel.tremorCount >= channel.tremorOn + channel.tremorOff) channel.tremorCount = 0;
    channel.updateFlags |= kUpdateVolume;
}

void applyAutoVibrato(Channel& channel, const Instrument& instrument) {
    const std::int32_t pos = channel.autoVibPos;
    std::int32_t w;
    // Type 0 is sine, 1 square, 2 and 3 opposite ramps, and any other type none. Ramp 2 gives (128
    // - 128) >> 1 = 0 at position 0 and (128 - 192) >> 1 = -32 at 64.
    switch (instrument.vibratoType) {
        case 0: w = pos >= 0 && pos < 256 ? waves.autoSine[pos] : static_cast<std::int32_t>(std::sin(pos * kAutoVibratoStep) * 64); break;
        case 1: w = pos < 128 ? 64 : -64; break;
        case 2: w = (128 - ((pos + 128) % 256)) >> 1; break;
        case 3: w = (128 - ((384 - pos) % 256)) >> 1; break;
        default: w = 0; break;
    }
    std::int32_t d = instrument.vibratoDepth * w;
    // The sweep fades the depth in: at sweep count s of S the offset is s / S of full. The count
    // starts at 0, so the first tick adds nothing.
    if (instrument.vibratoSweep != 0) d = channel.autoVibSweep * d / instrument.vibratoSweep;
    // Added, not assigned: applyVibrato assigns periodDelta, so within a tick auto-vibrato has to
    // run after it for both to count.
    channel.periodDelta += d >> 6;
    channel.autoVibSweep += 1;
    if (channel.autoVibSweep > instrument.vibratoSweep) channel.autoVibSweep = instrument.vibratoSweep;
    channel.autoVibPos += instrument.vibratoRate;
    if (channel.autoVibPos > 255) channel.autoVibPos -= 256;
    channel.updateFlags |= kUpdateFrequency;
}

// Advances one envelope by one tick, with the references holding that envelope's state in the
// channel. value is 16.16 fixed point and output its integer part. On reaching a point, value
// becomes that point's y and slope the per-tick step towards the next point; between points the
// slope is added.
void stepEnvelope(Channel& channel, const EnvelopePoint* points, std::uint8_t pointCount, std::uint8_t sustain,
                  std::uint8_t loopStart, std::uint8_t loopEnd, std::uint8_t type, std::int32_t& tick,
                  std::int32_t& index, std::int32_t& value, std::int32_t& output, std::int32_t& slope,
                  std::uint8_t& done, std::uint8_t flag) {
    channel.updateFlags |= flag;
    // A single point holds its value from the start.
    if (pointCount == 1) {
        output = points[0].y;
        done = 1;
        return;
    }
    if (index >= 0 && index < pointCount && points[index].x == tick) {
        // Points that share their x with this one (a vertical step) are passed in the same tick; the
        // count bounds a loop whose points all lie at one x.
        for (int passes = 0; passes <= pointCount && points[index].x == tick; ++passes) {
            // The loop is left once the note is released when its end is also the sustain point.
            const bool sustained = (type & 2) && loopEnd == sustain && channel.keyOff;
            // With the loop bit (4) set, reaching loopEnd jumps to loopStart and its tick, and the
            // pass goes on with that point.
            if ((type & 4) && index == loopEnd && !sustained) {
                index = loopStart;
                tick = points[loopStart].x;
            }
            const std::int32_t i = index;
            if (i == pointCount - 1) {
                output = points[i].y;
                done = 1;
                return;
            }
            // With the sustain bit (2) the envelope waits at the sustain point until key-off;
            // returning before the tick increment makes every following tick stop here again.
            if ((type & 2) && i == sustain && !channel.keyOff) {
                output = points[i].y;
                return;
            }
            const std::int32_t dx = points[i + 1].x - points[i].x;
            // The step is in 16.16: y from 0 to 64 over 16 ticks gives 4194304 / 16 = 262144, four
            // units per tick. dx 0 leaves the slope at 0, and the loop passes the next point at
            // once.
            slope = dx == 0 ? 0 : (points[i + 1].y * 65536 - points[i].y * 65536) / dx;
            value = points[i].y * 65536;
            index = i + 1;
        }
    } else if (index >= 0 && index < pointCount) {
        value += slope;
    }
    output = value >> 16;
    tick += 1;
}

// At note start the levels come from the sample, the volume envelope is at full (64), the panning
// envelope at its centre (32) and the fade at full (65536), with both envelopes back at index and
// tick 0.
void resetInstrument(Channel& channel, const Sample& sample) {
    channel.volume = sample.volume;
    channel.panning = sample.panning;
    channel.envVolume = 64;
    channel.envPanning = 32;
    channel.volEnvTick = channel.volEnvIndex = channel.volEnvSlope = 0;
    channel.volEnvDone = 0;
    channel.panEnvTick = channel.panEnvIndex = channel.panEnvSlope = 0;
    channel.panEnvDone = 0;
    channel.keyOff = 0;
    channel.fadeVolume = 65536;
    channel.autoVibSweep = 0;
    channel.autoVibPos = 0;
    // A wave-control nibble of 4 or more keeps the vibrato or tremolo position across notes.
    if ((channel.waveControl & 0x0f) < 4) channel.vibratoPos = 0;
    if ((channel.waveControl >> 4) < 4) channel.tremoloPos = 0;
    channel.tremorCount = 0;
    channel.updateFlags |= kUpdateVolume | kUpdatePanning;
}

std::int32_t amigaPeriod(std::int32_t note, std::int32_t finetune) {
    auto p = [note](std::int32_t k) {
        return static_cast<std::int32_t>(std::pow(2.0, (k - note) * kTwelfth) * 13.375);
    };
    // b is this note's period. A positive finetune moves it finetune/128 of the way towards
    // p(131), the period a semitone higher, and a negative one towards p(133), a semitone lower.
    // Note 0 with a negative finetune takes the first formula instead.
    const std::int32_t b = p(132);
    if (finetune < 0 && note != 0) return b + ((b - p(133)) * std::abs(finetune)) / -128;
    return b + ((b - p(131)) * finetune) / -128;
}

void updateVoice(Channel& channel, Sample* sample, const Song& song) {
    // A zero period means no pitch; dropping the frequency update here also keeps the Amiga
    // formula below from dividing by zero.
    if (channel.period + channel.periodDelta == 0) channel.updateFlags &= static_cast<std::uint8_t>(~kUpdateFrequency);
    const std::uint8_t flags = channel.updateFlags;

    if (flags & kUpdateTrigger) {
        Voice* voice = channel.voice;
        // A voice still playing is handed over: its state is copied to the twin slot 32 away, and
        // the old slot keeps its current levels with targets 0 and fadingOut set. The new note
        // then starts in the twin from zero current levels, so a channel alternates between slots
        // s and s + 32.
        if (voice->sample) {
            const std::int32_t slot = static_cast<std::int32_t>(voice - voices);
            const std::int32_t twin = slot < 32 ? slot + 32 : slot - 32;
            voices[twin] = *voice;
            voices[twin].index = twin;
            voice->volume = 0;
            voice->targetLeft = 0;
            voice->targetRight = 0;
            voice->fadingOut = 1;
            channel.voice = &voices[twin];
            voice = channel.voice;
        }
        voice->sample = sample;
        voice->fadingOut = 0;
        const std::uint64_t loopEnd = static_cast<std::uint64_t>(sample->loopStart) + sample->loopLength;
        // A start offset at or past the loop end starts at 0 instead; the end is summed in 64 bits
        // so it cannot overflow.
        voice->position = voice->startOffset < loopEnd ? static_cast<std::int32_t>(voice->startOffset) : 0;
        voice->fraction = 0;
        voice->direction = kForward;
        voice->startOffset = 0;
        voice->currentLeft = 0;
        voice->currentRight = 0;
        voice->rampFrames = 0;
    }

    Voice& voice = *channel.voice;
    if (flags & kUpdateVolume) {
        voice.volume = voiceVolume(channel, song);
        setTargets(voice);
    }
    if (flags & kUpdatePanning) {
        // The panning envelope swings the pan most at the centre and not at all at the edges: (128
        // - |pan - 128|) / 32 is 4 at pan 128 and 0 at pan 0. Pan 128 with envelope 48 gives 4 x
        // 16 + 128 = 192.
        const std::int32_t a = std::abs(channel.panning - 128);
        std::int32_t pan = ((128 - a) / 32) * (channel.envPanning - 32) + channel.panning;
        if (pan < 0) pan = 0;
        if (pan > 255) pan = 255;
        voice.panning = pan;
        setTargets(voice);
    }
    if (flags & kUpdateFrequency) {
        const std::int32_t rate = mixRate.sampleRate;
        // The step must stay below 256 samples per frame; far-out periods are held at that limit.
        const double limit = 256.0 * rate - 1;
        // The frequency of the last pitch is kept: auto-vibrato asks for it on every tick.
        const bool linear = song.flags & 1;
        // The cache key is exactly the sum each formula depends on, with the sign the linear
        // formula uses.
        const std::int32_t pitch = linear ? channel.periodDelta - channel.period : channel.period + channel.periodDelta;
        double freq;
        if (channel.frequencyKnown && channel.frequencyLinear == linear && channel.frequencyPitch == pitch) {
            freq = channel.frequency;
        } else {
            if (linear) {
                // Period 4608 gives 8363 Hz, and each 768 lower doubles it: 3840 gives 16726.
                freq = std::trunc(8363 * std::pow(2.0, (4608.0 - channel.period + channel.periodDelta) * kLinearStep));
            } else {
                // Integer division: period 1712 gives 14317056 / 1712 = 8362.
                freq = static_cast<double>(14317056 / static_cast<std::int64_t>(channel.period + channel.periodDelta));
            }
            channel.frequencyKnown = 1;
            channel.frequencyLinear = linear;
            channel.frequencyPitch = pitch;
            channel.frequency = freq;
        }
        // Written as !(freq >= 100) so that a NaN also becomes 100, as does a negative Amiga
        // result.
        if (!(freq >= 100)) freq = 100;
        if (freq > limit) freq = limit;
        const auto f = static_cast<std::uint64_t>(freq);
        const auto r = static_cast<std::uint64_t>(rate);
        voice.stepInteger = static_cast<std::int32_t>(f / r);
        // The step is whole samples plus a 32-bit fraction: frequency 8363 at rate 44100 gives 0
        // and (8363 << 32) / 44100.
        voice.stepFraction = static_cast<std::uint32_t>(((f % r) << 32) / r);
    }
    if (flags & kUpdateRestart) {
        voice.position = 0;
        voice.fraction = 0;
        voice.startOffset = 0;
    }
}

}  // namespace vandrix
