// The playback engine: rows, ticks, notes, instruments, the volume column and the effects.
#include "music/engine.h"

#include <algorithm>
#include <cstring>

#include "music/channel.h"
#include "music/effects.h"
#include "music/mix_rate.h"

namespace vandrix {

namespace {

// Widened from a float, so the tick length carries float rounding. setTempo's formula comes to
// about 2.5 / BPM seconds a tick: 125 BPM at 44100 Hz gives close to 882 samples.
constexpr double kTempoFactor = static_cast<double>(0.4f);
// Also widened from a float. It turns the milliseconds of 1000 / (BPM × 0.4) into seconds before
// the sample rate scales them.
constexpr double kMilli = static_cast<double>(0.001f);
// Periods are held within this range so that endless slides cannot overflow; far beyond it the
// frequency is already at its floor of 100 Hz or at the mixer's ceiling.
constexpr std::int32_t kPeriodLimit = 1 << 20;
// The notes, after the sample's relative note, that the period tables hold: C-0 to B-9.
constexpr std::int32_t kLowestNote = 0;
constexpr std::int32_t kHighestNote = 119;

// Read in place of every channel's cell when rowCells finds no row, so such a row runs with a
// default cell.
const Cell kEmptyCell{};

// Clamped to the size of channels, so every loop over a song's channels stays inside that array
// even when channelCount is negative or above 32.
std::int32_t channelsOf(const Song* song) {
    return std::clamp<std::int32_t>(song->channelCount, 0, kChannelCount);
}

// Null when the order position lies outside the song, when the song has no patterns, or when the
// order entry names a slot at or past patternSlots.
Pattern* currentPattern(Song* song) {
    if (song->orderPos < 0 || song->orderPos >= song->songLength || !song->patterns) return nullptr;
    const std::int32_t number = song->orderTable[song->orderPos];
    return number < song->patternSlots ? &song->patterns[number] : nullptr;
}

// The cells of the current row, or null when the row lies outside the pattern (a pattern loop can
// leave the row one above the loop start for the rest of the row's ticks).
const Cell* rowCells(Song* song, std::int32_t row) {
    const Pattern* pattern = currentPattern(song);
    if (!pattern || !pattern->cells || row < 0 || row >= pattern->rows) return nullptr;
    // Cells are stored row by row, channelCount to a row, so row 3 of an 8-channel pattern starts
    // at cell 24. The product is taken in size_t.
    return pattern->cells + static_cast<std::size_t>(row) * static_cast<std::size_t>(song->channelCount);
}

// Taking int64 lets callers add a slide to the period without overflowing int32 before the clamp
// to ±kPeriodLimit.
std::int32_t limitPeriod(std::int64_t period) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(period, -kPeriodLimit, kPeriodLimit));
}

struct Found {
    const Instrument* instrument;
    Sample* sample;
};

// Never returns a null sample: an index past instrumentCount, missing instruments, a keymap slot
// of 16 or more, or an empty sample slot all give emptySample. The keymap is read with the 0-based
// lastNote reduced modulo 96.
Found findInstrument(const Song* song, const Channel& channel) {
    if (channel.instrumentIndex >= song->instrumentCount || !song->instruments) {
        return {&emptyInstrument, &emptySample};
    }
    const Instrument* instrument = &song->instruments[channel.instrumentIndex];
    const std::uint8_t slot = instrument->keymap[channel.lastNote % 96];
    Sample* sample = slot < 16 ? instrument->samples[slot] : &emptySample;
    return {instrument, sample ? sample : &emptySample};
}

// A nonzero high nibble slides up and the low nibble is then ignored; A0y slides down. Volume
// stays in 0..64: A0F on volume 10 gives 0, and A30 on 63 gives 64.
void volumeSlide(Channel& channel, std::uint8_t m) {
    if (m >> 4) {
        channel.volume = std::min(channel.volume + (m >> 4), 64);
    } else {
        channel.volume = std::max(channel.volume - (m & 15), 0);
    }
    channel.updateFlags |= kUpdateVolume;
}

// Bytes 0x10 to 0x50 set volume 0 to 64, so 0x30 gives 32. Bytes 0x51 to 0x5F reach the switch
// with high nibble 5 and change nothing. A note delay also runs this on its delayed tick.
void volumeColumnTick0(Channel& channel, std::uint8_t v) {
    const std::int32_t y = v & 15;
    if (v >= 0x10 && v <= 0x50) {
        channel.volume = v - 0x10;
        channel.updateFlags |= kUpdateVolume;
        return;
    }
    // The slides 6x, 7x, Dx and Ex act on the later ticks only.
    switch (v >> 4) {
        case 0x8:
            channel.volume = std::max(channel.volume - y, 0);
            channel.updateFlags |= kUpdateVolume;
            break;
        case 0x9:
            channel.volume = std::min(channel.volume + y, 64);
            channel.updateFlags |= kUpdateVolume;
            break;
        case 0xA: channel.vibratoSpeed = static_cast<std::uint8_t>(y); break;
        case 0xB: channel.vibratoDepth = static_cast<std::uint8_t>(y); break;
        case 0xC:
            // Cx spreads 0..15 over 0..240 in steps of 16.
            channel.panning = y * 16;
            channel.updateFlags |= kUpdatePanning;
            break;
        case 0xF:
            // Fx0 keeps the previous speed, otherwise the speed becomes y × 16. Clearing the
            // trigger bit slides from the sounding note instead of restarting it.
            if (y != 0) channel.portaSpeed = static_cast<std::uint8_t>(y * 16);
            channel.portaTarget = channel.notePeriod;
            channel.updateFlags &= static_cast<std::uint8_t>(~kUpdateTrigger);
            break;
        default: break;
    }
}

// Runs on every tick after tick 0 with the same cell byte, so 6x and 7x slide by y each tick: 0x62
// on a 6-tick row lowers the volume by 10.
void volumeColumnLater(Channel& channel, std::uint8_t v, bool linear) {
    const std::int32_t y = v & 15;
    switch (v >> 4) {
        case 0x6:
            channel.volume = std::max(channel.volume - y, 0);
            channel.updateFlags |= kUpdateVolume;
            break;
        case 0x7:
            channel.volume = std::min(channel.volume + y, 64);
            channel.updateFlags |= kUpdateVolume;
            break;
        case 0xB:
            // Bx here both sets the depth and runs the vibrato, at the speed left by Ax or effect
            // 4.
            channel.vibratoDepth = static_cast<std::uint8_t>(y);
            applyVibrato(channel, linear);
            advanceVibrato(channel);
            break;
        case 0xD:
            // Dx lowers and Ex raises the panning by y on each tick after tick 0.
            channel.panning -= y;
            channel.updateFlags |= kUpdatePanning;
            break;
        case 0xE:
            channel.panning += y;
            channel.updateFlags |= kUpdatePanning;
            break;
        case 0xF: stepTonePorta(channel); break;
        default: break;
    }
}

// Maps the high nibble of Rxy to a new volume; 0 and 8 keep it. Integer arithmetic applies: change
// 6 on volume 40 gives 26, and 14 gives 60. The caller clamps the result to 0..64.
std::int32_t retriggerVolume(std::int32_t volume, std::uint8_t change) {
    switch (change) {
        case 1: return volume - 1;
        case 2: return volume - 2;
        case 3: return volume - 4;
        case 4: return volume - 8;
        case 5: return volume - 16;
        case 6: return volume * 2 / 3;
        case 7: return volume >> 1;
        case 9: return volume + 1;
        case 10: return volume + 2;
        case 11: return volume + 4;
        case 12: return volume + 8;
        case 13: return volume + 16;
        case 14: return volume * 3 / 2;
        case 15: return volume * 2;
        default: return volume;
    }
}

// Declared ahead because setEnvelopePosition takes a step after placing the envelope.
void stepVolumeEnvelope(Channel& channel, const Instrument& instrument);

// Lxx: the envelope stands at position xx, on the segment from the last point at or before xx to
// the next one, and takes this tick's step from there (every tick's step follows the effects).
void setEnvelopePosition(Channel& channel, const Instrument& instrument, std::int32_t xx) {
    const std::int32_t count = instrument.volumePointCount;
    const EnvelopePoint* points = instrument.volumePoints;
    std::int32_t j = 0;
    while (j + 1 < count && points[j + 1].x <= xx) ++j;
    // j ends on the last point at or before xx. With xx at or past the final point, or with fewer
    // than two points, the envelope holds the final value (0 with no points) and is marked done,
    // so no further step is taken.
    if (j >= count - 1) {
        channel.envVolume = count > 0 ? points[count - 1].y : 0;
        channel.volEnvDone = 1;
        return;
    }
    channel.volEnvDone = 0;
    // The tick counter stands one past the position whose value the envelope holds.
    channel.volEnvTick = xx + 1;
    const std::int32_t dx = points[j + 1].x - points[j].x;
    // Value and slope are 16.16 fixed point. With points (0,64) and (10,0) and xx 5, the slope is
    // -4194304 / 10 = -419430 and the value is 4194304 - 2097150 = 2097154, giving envVolume 32.
    // Points that share an x get slope 0.
    channel.volEnvSlope = dx == 0 ? 0 : (points[j + 1].y * 65536 - points[j].y * 65536) / dx;
    channel.volEnvIndex = j + 1;
    channel.volEnvValue = points[j].y * 65536 + (xx - points[j].x) * channel.volEnvSlope;
    channel.envVolume = channel.volEnvValue >> 16;
    // Reached from effectTick0, after startRow's own envelope step, so this tick's step is taken
    // again from the new position.
    stepVolumeEnvelope(channel, instrument);
}

void stepVolumeEnvelope(Channel& channel, const Instrument& instrument) {
    // Passes the instrument's volume envelope and the channel's matching fields; kUpdateVolume is
    // the bit stepEnvelope marks.
    stepEnvelope(channel, instrument.volumePoints, instrument.volumePointCount, instrument.volumeSustain,
                 instrument.volumeLoopStart, instrument.volumeLoopEnd, instrument.volumeType, channel.volEnvTick,
                 channel.volEnvIndex, channel.volEnvValue, channel.envVolume, channel.volEnvSlope,
                 channel.volEnvDone, kUpdateVolume);
}

void stepPanningEnvelope(Channel& channel, const Instrument& instrument) {
    // The panning counterpart of stepVolumeEnvelope, marking kUpdatePanning.
    stepEnvelope(channel, instrument.panningPoints, instrument.panningPointCount, instrument.panningSustain,
                 instrument.panningLoopStart, instrument.panningLoopEnd, instrument.panningType,
                 channel.panEnvTick, channel.panEnvIndex, channel.panEnvValue, channel.envPanning,
                 channel.panEnvSlope, channel.panEnvDone, kUpdatePanning);
}

void fadeOut(Channel& channel, const Instrument& instrument) {
    // Called on each tick once keyOff is set, tick 0 included. fadeVolume falls by the
    // instrument's fadeout and stops at 0, so a fadeout of 0 never fades.
    channel.fadeVolume = std::max(channel.fadeVolume - instrument.fadeout, 0);
    channel.updateFlags |= kUpdateVolume;
}

// Key off: the note is released. Without a volume envelope its volume drops to 0, where a later
// volume (the volume column, Cxx, an instrument number) can raise it again.
void releaseNote(Channel& channel, const Instrument& instrument) {
    // Tests bit 0 of volumeType, the same bit the engine checks before stepping the volume
    // envelope.
    channel.keyOff = 1;
    if (!(instrument.volumeType & 1)) channel.volume = 0;
    channel.updateFlags |= kUpdateVolume;
}

// A note that the sample's relative note moves below C-0 or above B-9 is not played: the channel
// goes on as if the cell had no note.
bool playable(const Cell& cell, const Sample& sample) {
    // cell.note is 1-based. Note 1 with relativeNote -1 gives -1 and is refused; note 90 with
    // relativeNote 31 gives 120 and is refused.
    const std::int32_t note = cell.note - 1 + sample.relativeNote;
    return note >= kLowestNote && note <= kHighestNote;
}

// The period of the row's note, with a set-finetune on its own row.
void takeNote(Channel& ch, const Cell& cell, const Sample& sample, bool linear) {
    ch.realNote = static_cast<std::uint8_t>(cell.note - 1 + sample.relativeNote);
    const bool setsFinetune = effectOf(cell.effect) == Effect::extended &&
                              static_cast<ExtendedEffect>(cell.param >> 4) == ExtendedEffect::setFinetune;
    // E5x sets finetune to x × 16 - 128: E50 gives -128, E58 gives 0 and E5F gives 112. Without
    // E5x the sample's finetune is taken.
    ch.finetune = setsFinetune ? static_cast<std::int8_t>(((cell.param & 15) << 4) - 128) : sample.finetune;
    // Linear periods fall by 64 a semitone and by 1 for every 2 of finetune. realNote 48 with
    // finetune 0 gives 4608, and finetune -128 raises that by 64, one semitone lower.
    ch.notePeriod = linear ? 7680 - ch.realNote * 64 - ch.finetune / 2 : amigaPeriod(ch.realNote, ch.finetune);
}

// Where playback goes after the last order position.
std::int32_t orderAfter(const Song* song, std::int32_t orderPos) {
    // A restart position outside the song also falls back to 0: with songLength 10 and restart 12,
    // order 9 is followed by 0.
    std::int32_t next = orderPos + 1;
    if (next >= song->songLength) next = song->restartPosition;
    if (next < 0 || next >= song->songLength) next = 0;
    return next;
}

// State of one channel's cell during tick 0. The saved values let EDx undo the row's note,
// instrument and volume column. jumpSeen carries a B from a lower channel to the later ones, and
// offsetPastEnd asks startRow to silence the triggered voice.
struct RowStart {
    std::int32_t savedVolume, savedPeriod, savedPanning;
    bool hasNote, porta;
    bool jumpSeen;
    bool offsetPastEnd;
};

// Fine slides here need no flag of their own, because startRow sets kUpdateFrequency before the
// effects run and calls updateVoice after them.
void extendedTick0(Song* song, Channel& ch, std::uint8_t y, ExtendedEffect effect, RowStart& row) {
    switch (effect) {
        case ExtendedEffect::finePortaUp:
            if (y) ch.finePortaUpMemory = y;
            // E1y raises the pitch once by lowering the period by 4 × y; E10 repeats the previous
            // amount.
            ch.period = limitPeriod(static_cast<std::int64_t>(ch.period) - ch.finePortaUpMemory * 4);
            break;
        case ExtendedEffect::finePortaDown:
            if (y) ch.finePortaDownMemory = y;
            ch.period = limitPeriod(static_cast<std::int64_t>(ch.period) + ch.finePortaDownMemory * 4);
            break;
        // E4x sets the low nibble of waveControl, and E7x sets the high nibble.
        case ExtendedEffect::vibratoControl: ch.waveControl = static_cast<std::uint8_t>((ch.waveControl & 0xf0) | y); break;
        case ExtendedEffect::patternLoop:
            // E60 marks the current row as the loop start.
            if (y == 0) {
                ch.loopRow = song->row;
            } else {
                // loopCount is loaded with x on the first pass and counted down on later ones.
                // While it is nonzero the row is set one above loopRow, so tickSong's row + 1
                // returns to loopRow. E62 jumps back twice, so the loop plays three times and
                // leaves loopCount at 0.
                if (ch.loopCount == 0) {
                    ch.loopCount = y;
                } else {
                    ch.loopCount -= 1;
                }
                if (ch.loopCount != 0) song->row = ch.loopRow - 1;
            }
            break;
        case ExtendedEffect::tremoloControl:
            ch.waveControl = static_cast<std::uint8_t>((ch.waveControl & 0x0f) | (y << 4));
            break;
        case ExtendedEffect::setPanning:
            ch.panning = y * 16;
            ch.updateFlags |= kUpdatePanning;
            break;
        case ExtendedEffect::fineVolumeUp:
            if (y) ch.fineVolumeMemory = y;
            ch.volume = std::min(ch.volume + ch.fineVolumeMemory, 64);
            ch.updateFlags |= kUpdateVolume;
            break;
        case ExtendedEffect::fineVolumeDown:
            if (y) ch.fineVolumeMemory = y;
            ch.volume = std::max(ch.volume - ch.fineVolumeMemory, 0);
            ch.updateFlags |= kUpdateVolume;
            break;
        case ExtendedEffect::noteDelay:
            // Undoes this row's tick-0 changes to volume, period and panning, and clears bits 0 to
            // 3, so the note is sent only on tick x from effectLater.
            ch.volume = row.savedVolume;
            ch.period = row.savedPeriod;
            ch.panning = row.savedPanning;
            ch.updateFlags &= 0xf0;
            break;
        // At speed 6, EE2 makes the row last 6 + 12 ticks, because tickSong ends a row at speed +
        // patternDelay.
        case ExtendedEffect::patternDelay: song->patternDelay = song->speed * y; break;
        case ExtendedEffect::noteCut:
            // EC0 cuts at once; ECx with x above 0 waits for tick x in effectLater.
            if (y == 0) {
                ch.volume = 0;
                ch.updateFlags |= kUpdateVolume;
            }
            break;
        case ExtendedEffect::retrigger:
            // E90 starts the note again on tick 0 when the row has none of its own.
            if (y == 0 && !row.hasNote) ch.updateFlags |= kUpdateTrigger | kUpdateFrequency | kUpdateVolume;
            break;
        // E5x acts on the note of its row (takeNote); E9x with x above 0 and ECx act on later ticks.
        default: break;
    }
}

// Runs after the note, the instrument, the volume column, the envelopes and the fade, so its
// changes stand over theirs. Several effects store a nonzero parameter in a memory that a zero
// parameter reuses.
void effectTick0(Song* song, Channel& ch, const Cell& cell, const Instrument& instrument, const Sample& sample,
                 RowStart& row, bool linear) {
    const std::uint8_t param = cell.param;
    const std::uint8_t x = param >> 4;
    const std::uint8_t y = param & 15;
    switch (effectOf(cell.effect)) {
        case Effect::portaUp:
            if (param) ch.portaUpMemory = param;
            break;
        case Effect::portaDown:
            if (param) ch.portaDownMemory = param;
            break;
        case Effect::tonePorta:
            if (param) ch.portaSpeed = param;
            // Even on a row without a note the target is notePeriod, the last taken note's period.
            // Clearing trigger and frequency leaves the sounding note in place for later ticks to
            // slide.
            ch.portaTarget = ch.notePeriod;
            ch.updateFlags &= static_cast<std::uint8_t>(~(kUpdateTrigger | kUpdateFrequency));
            break;
        case Effect::vibrato:
            if (x) ch.vibratoSpeed = x;
            if (y) ch.vibratoDepth = y;
            // Tick 0 applies the vibrato at its current phase; only later ticks advance it.
            applyVibrato(ch, linear);
            break;
        case Effect::tonePortaVolumeSlide:
            ch.portaTarget = ch.notePeriod;
            if (param) ch.volumeSlideMemory = param;
            ch.updateFlags &= static_cast<std::uint8_t>(~(kUpdateTrigger | kUpdateFrequency));
            break;
        case Effect::vibratoVolumeSlide:
            if (param) ch.volumeSlideMemory = param;
            applyVibrato(ch, linear);
            break;
        case Effect::tremolo:
            // Tick 0 keeps the tremolo at its current phase; the later ticks move it on.
            if (x) ch.tremoloSpeed = x;
            if (y) ch.tremoloDepth = y;
            applyTremolo(ch, false);
            break;
        case Effect::setPanning:
            ch.panning = param;
            ch.updateFlags |= kUpdatePanning;
            break;
        case Effect::sampleOffset: {
            if (param) ch.offsetMemory = param;
            // The offset belongs to the note of its row; a row without a new note keeps no offset
            // for a later one. Past the end of the sample (its loop end when it loops) the note
            // starts silent.
            if (!row.hasNote || row.porta) break;
            // 256 per unit of the parameter, so 0x10 starts at 4096. The product is taken in 64
            // bits.
            const std::uint64_t offset = static_cast<std::uint64_t>(ch.offsetMemory) * 256;
            if (offset >= static_cast<std::uint64_t>(sample.loopStart) + sample.loopLength) {
                // The voice is cleared only after updateVoice, and only if the note still
                // triggers.
                row.offsetPastEnd = true;
            } else {
                ch.voice->startOffset = static_cast<std::uint32_t>(offset);
            }
            break;
        }
        case Effect::volumeSlide:
            if (param) ch.volumeSlideMemory = param;
            break;
        case Effect::positionJump:
            song->nextRow = 0;
            // A target past the song's last order position goes to order 0. jumpSeen lets a D
            // later on this row keep this order.
            song->nextOrder = param >= song->songLength ? 0 : param;
            row.jumpSeen = true;
            break;
        case Effect::setVolume:
            ch.volume = std::min<std::int32_t>(param, 64);
            ch.updateFlags |= kUpdateVolume;
            break;
        case Effect::patternBreak: {
            // The parameter is read as two decimal digits: D32 goes to row 32, and D1A to row 20
            // (1 × 10 + 10). Targets above 63 become 0, and tickSong moves any row past the
            // pattern's end to 0.
            const std::int32_t target = x * 10 + y;
            song->nextRow = target > 63 ? 0 : target;
            // With no B earlier on this row, the break goes on to the next order position.
            if (!row.jumpSeen) song->nextOrder = orderAfter(song, song->orderPos);
            break;
        }
        case Effect::extended: extendedTick0(song, ch, y, static_cast<ExtendedEffect>(x), row); break;
        case Effect::speedTempo:
            if (param == 0) break;  // F00 changes nothing
            // Values 1 to 31 set the ticks per row; 32 and above set the BPM.
            if (param < 32) {
                song->speed = param;
            } else {
                setTempo(song, param);
            }
            break;
        case Effect::globalVolume:
            song->globalVolume = std::min<std::int32_t>(param, 64);
            // Only this channel is flagged; tickSong's carryGlobalVolume resends every channel
            // when the global volume changes.
            ch.updateFlags |= kUpdateVolume;
            break;
        case Effect::globalVolumeSlide:
            if (param) song->globalVolumeSlide = param;
            break;
        case Effect::envelopePosition:
            // Lxx acts only while the instrument's volume envelope is on.
            if (instrument.volumeType & 1) setEnvelopePosition(ch, instrument, param);
            break;
        case Effect::panningSlide:
            if (param) {
                ch.panningSlideMemory = param;
                ch.updateFlags |= kUpdatePanning;
            }
            break;
        case Effect::multiRetrigger:
            if (param) {
                // R00 keeps the previous volume change and interval.
                ch.retrigVolume = x;
                ch.retrigInterval = y;
            }
            break;
        case Effect::tremor:
            if (param) {
                // Each stored value is one more than its digit, so T12 stores 2 and 3. stepTremor
                // also runs on tick 0.
                ch.tremorOn = static_cast<std::uint8_t>(x + 1);
                ch.tremorOff = static_cast<std::uint8_t>(y + 1);
            }
            stepTremor(ch);
            break;
        case Effect::extraFinePorta:
            // X1y and X2y move the period by y, a quarter of a fine porta's 4 × y. Other high
            // nibbles do nothing.
            if (x == 1) {
                if (y) ch.extraFineUpMemory = y;
                ch.period = limitPeriod(static_cast<std::int64_t>(ch.period) - ch.extraFineUpMemory);
            } else if (x == 2) {
                if (y) ch.extraFineDownMemory = y;
                ch.period = limitPeriod(static_cast<std::int64_t>(ch.period) + ch.extraFineDownMemory);
            }
            break;
        default: break;
    }
}

// Run by continueRow once on each tick from 1 to speed + patternDelay - 1.
void effectLater(Song* song, Channel& ch, const Cell& cell, const Instrument& instrument, const Sample& sample, bool linear) {
    const std::uint8_t param = cell.param;
    const std::uint8_t x = param >> 4;
    const std::uint8_t y = param & 15;
    const std::int32_t tick = song->tick;
    switch (effectOf(cell.effect)) {
        case Effect::arpeggio:
            if (param) {
                // Ticks cycle base, +x and +y semitones, so C47 at tick 4 gives +4, and tick 0
                // plays the base. Linear takes the base period minus the target's, 64 a semitone
                // (+4 gives 256). Amiga takes the target's table period minus the base's.
                const std::int32_t phase = tick % 3;
                const std::int32_t semitones = phase == 1 ? x : phase == 2 ? y : 0;
                if (linear) {
                    ch.periodDelta = semitones * 64;
                } else {
                    ch.periodDelta = amigaPeriod(ch.realNote + semitones, ch.finetune) - amigaPeriod(ch.realNote, ch.finetune);
                }
                ch.updateFlags |= kUpdateFrequency;
            }
            break;
        case Effect::portaUp:
            // Each tick lowers the period by 4 × the memory, stopping at 56 rather than at
            // -kPeriodLimit.
            ch.period = std::max(ch.period - ch.portaUpMemory * 4, 56);
            ch.periodDelta = 0;
            ch.updateFlags |= kUpdateFrequency;
            break;
        case Effect::portaDown:
            ch.period = limitPeriod(static_cast<std::int64_t>(ch.period) + ch.portaDownMemory * 4);
            ch.periodDelta = 0;
            ch.updateFlags |= kUpdateFrequency;
            break;
        case Effect::tonePorta:
            ch.periodDelta = 0;
            stepTonePorta(ch);
            break;
        case Effect::vibrato:
            applyVibrato(ch, linear);
            advanceVibrato(ch);
            break;
        case Effect::tonePortaVolumeSlide:
            ch.periodDelta = 0;
            stepTonePorta(ch);
            volumeSlide(ch, ch.volumeSlideMemory);
            break;
        case Effect::vibratoVolumeSlide:
            applyVibrato(ch, linear);
            advanceVibrato(ch);
            volumeSlide(ch, ch.volumeSlideMemory);
            break;
        case Effect::tremolo: applyTremolo(ch); break;
        case Effect::volumeSlide: volumeSlide(ch, ch.volumeSlideMemory); break;
        case Effect::extended:
            switch (static_cast<ExtendedEffect>(x)) {
                case ExtendedEffect::retrigger:
                    // E93 at speed 6 restarts the note at tick 3; on tick 0 only the row's own
                    // note plays.
                    if (y != 0 && tick % y == 0) ch.updateFlags |= kUpdateTrigger | kUpdateFrequency | kUpdateVolume;
                    break;
                case ExtendedEffect::noteCut:
                    if (tick == y) {
                        ch.volume = 0;
                        ch.updateFlags |= kUpdateVolume;
                    }
                    break;
                case ExtendedEffect::noteDelay:
                    // At tick x the delayed note starts: renewed from the sample, with notePeriod
                    // from startRow, then the volume column as on tick 0. Other ticks clear bits 0
                    // to 3, so a delay of speed + patternDelay or more never starts the note.
                    if (tick == y) {
                        resetInstrument(ch, sample);
                        ch.period = ch.notePeriod;
                        ch.updateFlags |= kUpdateFrequency;
                        if (cell.volume != 0) volumeColumnTick0(ch, cell.volume);
                        ch.updateFlags |= kUpdateTrigger;
                    } else {
                        ch.updateFlags &= 0xf0;
                    }
                    break;
                default: break;
            }
            break;
        case Effect::globalVolumeSlide: {
            // The memory belongs to the song and is shared by all channels. The global volume
            // stays in 0..64; carryGlobalVolume, not a channel flag, makes the change heard.
            const std::uint8_t m = song->globalVolumeSlide;
            if (m >> 4) {
                song->globalVolume = std::min(song->globalVolume + (m >> 4), 64);
            } else {
                song->globalVolume = std::max(song->globalVolume - (m & 15), 0);
            }
            break;
        }
        case Effect::panningSlide: {
            // The high nibble moves the panning up and the low nibble down, kept within 0..255.
            const std::uint8_t m = ch.panningSlideMemory;
            if (m >> 4) {
                ch.panning = std::min(ch.panning + (m >> 4), 255);
            } else {
                ch.panning = std::max(ch.panning - (m & 15), 0);
            }
            ch.updateFlags |= kUpdatePanning;
            break;
        }
        case Effect::multiRetrigger:
            // R24 on a 6-tick row acts on tick 4 only, lowering the volume by 2 and restarting the
            // note.
            if (ch.retrigInterval != 0 && tick % ch.retrigInterval == 0) {
                if (ch.retrigVolume != 0) {
                    ch.volume = std::clamp(retriggerVolume(ch.volume, ch.retrigVolume), 0, 64);
                    ch.updateFlags |= kUpdateVolume;
                }
                ch.updateFlags |= kUpdateTrigger;
            }
            break;
        case Effect::tremor: stepTremor(ch); break;
        case Effect::keyOff:
            // Kxx releases on tick xx; K00 is handled by startRow on tick 0.
            if (tick == param) releaseNote(ch, instrument);
            break;
        default: break;
    }
}

// A change of the global volume is heard on every channel in the tick that made it, also on the
// channels whose tick ran before the change.
void carryGlobalVolume(Song* song, std::int32_t before) {
    // Each channel's flags are replaced by kUpdateVolume alone, so updateVoice runs again with
    // only the volume marked. A channel without a sample uses emptySample.
    if (song->globalVolume == before) return;
    const std::int32_t count = channelsOf(song);
    for (std::int32_t c = 0; c < count; ++c) {
        Channel& ch = channels[c];
        ch.updateFlags = kUpdateVolume;
        updateVoice(ch, ch.sample ? ch.sample : &emptySample, *song);
    }
}

}  // namespace

void setTempo(Song* song, std::int32_t bpm) {
    // The BPM is stored as given; only the timing uses the floor of 1.
    song->bpm = bpm;
    // A BPM below 1 has no tick length; it is timed as 1.
    const std::int32_t b = std::max(bpm, 1);
    const double samples = 1000.0 / (b * kTempoFactor) * mixRate.sampleRate * kMilli;
    // Truncated to whole samples per tick.
    song->samplesPerTick = static_cast<std::int32_t>(samples);
}

// Tick 0 of a row. Channels are handled in order, so a later channel sees jumps from earlier ones.
void startRow(Song* song) {
    // -1 means no jump; tickSong fills in the next row after this returns.
    song->nextOrder = -1;
    song->nextRow = -1;
    const Cell* cells = rowCells(song, song->row);
    // Bit 0 of the song flags selects the linear frequency table.
    const bool linear = song->flags & 1;
    const std::int32_t count = channelsOf(song);
    bool jumpSeen = false;
    for (std::int32_t c = 0; c < count; ++c) {
        const Cell& cell = cells ? cells[c] : kEmptyCell;
        Channel& ch = channels[c];
        RowStart row{};
        const Effect effect = effectOf(cell.effect);
        // The volume column's tone portamento takes the note as its target, like effects 3 and 5.
        row.porta = effect == Effect::tonePorta || effect == Effect::tonePortaVolumeSlide || (cell.volume >> 4) == 0xf;
        // K00 releases the note on tick 0 as a key-off note does, and a note beside it is not played.
        const bool release = cell.note == kNoteKeyOff || (effect == Effect::keyOff && cell.param == 0);
        row.hasNote = cell.note != 0 && !release;
        row.jumpSeen = jumpSeen;
        // Cell instrument numbers are 1-based. Under tone portamento the number is ignored and the
        // old instrument stays.
        if (cell.instrument != 0 && !row.porta) ch.instrumentIndex = static_cast<std::uint8_t>(cell.instrument - 1);
        // lastNote picks the sample through the keymap; under portamento it keeps the sliding
        // note's value.
        if (row.hasNote && !row.porta) ch.lastNote = static_cast<std::uint8_t>(cell.note - 1);
        const Found found = findInstrument(song, ch);
        const Instrument& instrument = *found.instrument;
        Sample* sample = found.sample;
        // An unplayable note is dropped after lastNote and instrumentIndex have already been taken
        // from it.
        if (row.hasNote && !playable(cell, *sample)) row.hasNote = false;
        // An instrument number without a note of its own renews the volume and panning of the
        // sample that sounds; the new instrument plays from the channel's next note.
        Sample* playing = ch.sample ? ch.sample : sample;
        if (row.hasNote && !row.porta) ch.sample = playing = sample;

        // Saved before any of the row's changes, for EDx to restore.
        row.savedVolume = ch.volume;
        row.savedPeriod = ch.period;
        row.savedPanning = ch.panning;
        ch.lastEffect = cell.effect;
        ch.volumeDelta = 0;
        // Deltas and flags start clear each row, so updateVoice sees only this row's work.
        ch.updateFlags = 0;

        if (row.hasNote) {
            // notePeriod is computed under portamento too: there it becomes the slide target while
            // the period stays.
            takeNote(ch, cell, *sample, linear);
            if (!row.porta) ch.period = ch.notePeriod;
            ch.updateFlags = kUpdateTrigger;
        }
        ch.periodDelta = 0;
        // Frequency and volume are marked on every tick 0, even for an empty cell.
        ch.updateFlags |= kUpdateFrequency | kUpdateVolume;
        // A key-off comes before the row's volumes: with an instrument number or a volume of its own
        // the released note sounds on.
        if (release) releaseNote(ch, instrument);
        if (cell.instrument != 0) {
            // With a key-off in the same cell, keyOff is set again after this reset.
            resetInstrument(ch, *playing);
            if (release) ch.keyOff = 1;
        }
        // Comes after the instrument reset so that the column's volume replaces the instrument's.
        if (cell.volume != 0) volumeColumnTick0(ch, cell.volume);
        // Envelopes and fade run before the effects, so Cxx, Lxx and the others act on their
        // result.
        if ((instrument.volumeType & 1) && !ch.volEnvDone) stepVolumeEnvelope(ch, instrument);
        if ((instrument.panningType & 1) && !ch.panEnvDone) stepPanningEnvelope(ch, instrument);
        if (ch.keyOff) fadeOut(ch, instrument);
        effectTick0(song, ch, cell, instrument, *sample, row, linear);
        // Read back so that a B on this channel reaches the following channels.
        jumpSeen = row.jumpSeen;
        applyAutoVibrato(ch, instrument);
        // updateVoice gets the sample found for this row's note and instrument, which can differ
        // from ch.sample.
        updateVoice(ch, sample, *song);
        // Checked after updateVoice, so an offset past the end silences only a note that still
        // triggers, not one held back by portamento or a note delay.
        if (row.offsetPastEnd && (ch.updateFlags & kUpdateTrigger)) ch.voice->sample = nullptr;
    }
}

// Reads playingRow, since an E6x on tick 0 may have moved song->row. Deltas and flags are cleared
// per tick, so period and volume offsets last one tick.
void continueRow(Song* song) {
    const Cell* cells = rowCells(song, song->playingRow);
    const bool linear = song->flags & 1;
    const std::int32_t count = channelsOf(song);
    for (std::int32_t c = 0; c < count; ++c) {
        const Cell& cell = cells ? cells[c] : kEmptyCell;
        Channel& ch = channels[c];
        const Found found = findInstrument(song, ch);
        const Instrument& instrument = *found.instrument;
        Sample* sample = found.sample;
        ch.volumeDelta = 0;
        ch.periodDelta = 0;
        ch.updateFlags = 0;
        if ((instrument.volumeType & 1) && !ch.volEnvDone) stepVolumeEnvelope(ch, instrument);
        if ((instrument.panningType & 1) && !ch.panEnvDone) stepPanningEnvelope(ch, instrument);
        if (ch.keyOff) fadeOut(ch, instrument);
        if (cell.volume != 0) volumeColumnLater(ch, cell.volume, linear);
        effectLater(song, ch, cell, instrument, *sample, linear);
        applyAutoVibrato(ch, instrument);
        updateVoice(ch, sample, *song);
    }
}

void tickSong(Song* song) {
    // Later ticks continue the row; tick 0 first applies the pending jump or next row.
    if (song->tick != 0) {
        const std::int32_t globalBefore = song->globalVolume;
        continueRow(song);
        carryGlobalVolume(song, globalBefore);
    } else {
        if (song->nextOrder >= 0) song->orderPos = song->nextOrder;
        if (song->nextRow >= 0) song->row = song->nextRow;
        // Jumps from files are kept inside the song: an order position past the end starts over,
        // and a row past the end of its pattern becomes the pattern's first row.
        if (song->orderPos < 0 || song->orderPos >= song->songLength) song->orderPos = 0;
        const Pattern* pattern = currentPattern(song);
        const std::int32_t rows = pattern ? pattern->rows : 0;
        // With no pattern, rows is 0 and the row is always reset to 0.
        if (song->row < 0 || song->row >= rows) song->row = 0;
        song->playingRow = song->row;
        const std::int32_t globalBefore = song->globalVolume;
        startRow(song);
        carryGlobalVolume(song, globalBefore);
        // No B, D or other effect set a row, so playback moves one row on, and from the last row
        // to row 0 of the next order position. After E6x this lands on loopRow.
        if (song->nextRow == -1) {
            song->nextRow = song->row + 1;
            if (song->nextRow >= rows) {
                song->nextOrder = orderAfter(song, song->orderPos);
                song->nextRow = 0;
            }
        }
    }
    // A row lasts speed + patternDelay ticks; the delay is cleared when the row ends, so it
    // applies once.
    song->tick += 1;
    if (song->tick >= song->speed + song->patternDelay) {
        song->tick = 0;
        song->patternDelay = 0;
    }
}

}  // namespace vandrix

namespace vandrix {

// Returns the song to its start with its default speed, tempo and global volume, and clears each
// used channel.
void resetSongPlayback(Song* song) {
    song->nextOrder = -1;
    song->nextRow = -1;
    song->globalVolume = song->initialGlobalVolume;
    song->speed = song->defaultSpeed;
    song->row = 0;
    song->orderPos = 0;
    song->samplesToTick = 0;
    song->tick = 0;
    song->patternDelay = 0;
    song->timeMs = 0;
    setTempo(song, song->defaultBpm);
    const std::int32_t count = channelsOf(song);
    for (std::int32_t i = 0; i < count; ++i) {
        // All channel state, memories and loop counters included, becomes zero. The voice pointer
        // is set after the clear, which would otherwise erase it; channel i drives voice i.
        std::memset(static_cast<void*>(&channels[i]), 0, sizeof(Channel));
        channels[i].voice = &voices[i];
    }
}

}  // namespace vandrix
