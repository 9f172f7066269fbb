// Per-channel engine state and the operations that modulate a channel and carry it to its voice.
#pragma once

#include <cstdint>

#include "music/mixer.h"
#include "music/song.h"

namespace vandrix {

// Bits of Channel::updateFlags.
constexpr std::uint8_t kUpdateFrequency = 1u << 0;
constexpr std::uint8_t kUpdateVolume = 1u << 1;
constexpr std::uint8_t kUpdatePanning = 1u << 2;
constexpr std::uint8_t kUpdateTrigger = 1u << 3;
constexpr std::uint8_t kUpdateRestart = 1u << 5;

struct Channel {
    std::uint8_t lastNote;
    std::uint8_t updateFlags;
    Voice* voice;
    Sample* sample;
    std::int32_t period;
    std::int32_t volume;
    std::int32_t panning;
    std::int32_t volumeDelta;
    std::int32_t periodDelta;
    std::int32_t volEnvTick;
    std::int32_t volEnvIndex;
    std::int32_t volEnvValue;
    std::int32_t envVolume;
    std::int32_t volEnvSlope;
    std::uint8_t volEnvDone;
    std::int32_t panEnvTick;
    std::int32_t panEnvIndex;
    std::int32_t panEnvValue;
    std::int32_t envPanning;
    std::int32_t panEnvSlope;
    std::uint8_t panEnvDone;
    std::int32_t fadeVolume;
    std::int32_t autoVibPos;
    std::int32_t autoVibSweep;
    std::uint8_t keyOff;
    std::uint8_t instrumentIndex;
    std::uint8_t realNote;
    std::int32_t notePeriod;
    std::uint8_t lastEffect;
    std::int32_t offsetMemory;
    std::uint8_t portaDownMemory;
    std::uint8_t portaUpMemory;
    std::uint8_t extraFineDownMemory;
    std::uint8_t extraFineUpMemory;
    std::uint8_t volumeSlideMemory;
    std::uint8_t panningSlideMemory;
    std::uint8_t retrigVolume;
    std::uint8_t retrigInterval;
    std::int32_t portaTarget;
    std::uint8_t portaSpeed;
    std::int8_t vibratoPos;
    std::uint8_t vibratoSpeed;
    std::uint8_t vibratoDepth;
    std::int8_t tremoloPos;
    std::uint8_t tremoloSpeed;
    std::uint8_t tremoloDepth;
    std::uint8_t tremorCount;
    std::uint8_t tremorOn;
    std::uint8_t tremorOff;
    std::int32_t loopRow;
    std::int32_t loopCount;
    std::uint8_t waveControl;
    std::uint8_t fineVolumeMemory;
    std::uint8_t finePortaUpMemory;
    std::uint8_t finePortaDownMemory;
    std::int8_t finetune;  // of the last note: its sample's, or the one set by E5x on the note's row
    // The frequency updateVoice last worked out, and for which pitch and table.
    std::uint8_t frequencyKnown;
    std::uint8_t frequencyLinear;
    std::int32_t frequencyPitch;
    double frequency;
};

constexpr int kChannelCount = 32;
extern Channel channels[kChannelCount];

// Stands in for instruments beyond the song's instrumentCount; all fields zero.
extern const Instrument emptyInstrument;

void stepTonePorta(Channel& channel);
// `linear`: the song's frequency table, whose period offsets raise the pitch where the Amiga table's
// lower it.
void applyVibrato(Channel& channel, bool linear = true);
void advanceVibrato(Channel& channel);
// `advance` false applies the tremolo at its phase without moving the phase on (tick 0).
void applyTremolo(Channel& channel, bool advance = true);
void stepTremor(Channel& channel);
void applyAutoVibrato(Channel& channel, const Instrument& instrument);

// One envelope step on the instrument's points and the channel's fields of that envelope.
void stepEnvelope(Channel& channel, const EnvelopePoint* points, std::uint8_t pointCount, std::uint8_t sustain,
                  std::uint8_t loopStart, std::uint8_t loopEnd, std::uint8_t type, std::int32_t& tick,
                  std::int32_t& index, std::int32_t& value, std::int32_t& output, std::int32_t& slope,
                  std::uint8_t& done, std::uint8_t flag);

void resetInstrument(Channel& channel, const Sample& sample);
std::int32_t amigaPeriod(std::int32_t note, std::int32_t finetune);
void updateVoice(Channel& channel, Sample* sample, const Song& song);

}  // namespace vandrix
