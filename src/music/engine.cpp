// The playback engine: rows, ticks, notes, instruments, the volume column and the effects.
#include "music/engine.h"

#include <algorithm>
#include <cstring>

#include "music/channel.h"
#include "music/output.h"

namespace vandrix {

namespace {

constexpr double kTempoFactor = static_cast<double>(0.4f);
constexpr double kMilli = static_cast<double>(0.001f);
// Periods are held within this range so that endless slides cannot overflow; far beyond it the
// frequency is already at its floor of 100 Hz or at the mixer's ceiling.
constexpr std::int32_t kPeriodLimit = 1 << 20;

const Cell kEmptyCell{};

std::int32_t channelsOf(const Song* song) {
    return std::clamp<std::int32_t>(song->channelCount, 0, kChannelCount);
}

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
    return pattern->cells + static_cast<std::size_t>(row) * static_cast<std::size_t>(song->channelCount);
}

std::int32_t limitPeriod(std::int64_t period) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(period, -kPeriodLimit, kPeriodLimit));
}

struct Found {
    const Instrument* instrument;
    Sample* sample;
};

Found findInstrument(const Song* song, const Channel& channel) {
    if (channel.instrumentIndex >= song->instrumentCount || !song->instruments) {
        return {&emptyInstrument, &emptySample};
    }
    const Instrument* instrument = &song->instruments[channel.instrumentIndex];
    const std::uint8_t slot = instrument->keymap[channel.lastNote % 96];
    Sample* sample = slot < 16 ? instrument->samples[slot] : &emptySample;
    return {instrument, sample ? sample : &emptySample};
}

void volumeSlide(Channel& channel, std::uint8_t m) {
    if (m >> 4) {
        channel.volume = std::min(channel.volume + (m >> 4), 64);
    } else {
        channel.volume = std::max(channel.volume - (m & 15), 0);
    }
    channel.updateFlags |= kUpdateVolume;
}

void volumeColumnTick0(Channel& channel, std::uint8_t v) {
    const std::int32_t y = v & 15;
    if (v >= 0x10 && v <= 0x50) {
        channel.volume = v - 0x10;
        channel.updateFlags |= kUpdateVolume;
        return;
    }
    switch (v >> 4) {
        case 0x6:
        case 0x8:
            channel.volume = std::max(channel.volume - y, 0);
            channel.updateFlags |= kUpdateVolume;
            break;
        case 0x7:
        case 0x9:
            channel.volume = std::min(channel.volume + y, 64);
            channel.updateFlags |= kUpdateVolume;
            break;
        case 0xA: channel.vibratoSpeed = static_cast<std::uint8_t>(y); break;
        case 0xB: channel.vibratoDepth = static_cast<std::uint8_t>(y); break;
        case 0xC:
            channel.panning = y * 16;
            channel.updateFlags |= kUpdatePanning;
            break;
        case 0xD:
            channel.panning -= y;
            channel.updateFlags |= kUpdatePanning;
            break;
        case 0xE:
            channel.panning += y;
            channel.updateFlags |= kUpdatePanning;
            break;
        case 0xF:
            if (y != 0) channel.portaSpeed = static_cast<std::uint8_t>(y * 16);
            channel.portaTarget = channel.notePeriod;
            channel.updateFlags &= static_cast<std::uint8_t>(~kUpdateTrigger);
            break;
        default: break;
    }
}

void volumeColumnLater(Channel& channel, std::uint8_t v) {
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
            channel.vibratoDepth = static_cast<std::uint8_t>(y);
            applyVibrato(channel);
            advanceVibrato(channel);
            break;
        case 0xD:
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

void setEnvelopePosition(Channel& channel, const Instrument& instrument, std::int32_t xx) {
    const std::int32_t count = instrument.volumePointCount;
    const EnvelopePoint* points = instrument.volumePoints;
    std::int32_t j = 0;
    while (j < count && !(j + 1 < 12 && points[j + 1].x >= xx)) ++j;
    if (j >= count - 1) {
        channel.envVolume = count > 0 ? points[count - 1].y : 0;
        channel.volEnvDone = 1;
        return;
    }
    channel.volEnvDone = 0;
    channel.volEnvTick = xx;
    const std::int32_t dx = points[j + 1].x - points[j].x;
    channel.volEnvSlope = dx == 0 ? 0 : (points[j + 1].y * 65536 - points[j].y * 65536) / dx;
    channel.volEnvIndex = j + 1;
    channel.volEnvValue = points[j].y * 65536 + (xx - points[j].x) * channel.volEnvSlope;
    channel.envVolume = channel.volEnvValue >> 16;
}

void stepVolumeEnvelope(Channel& channel, const Instrument& instrument) {
    stepEnvelope(channel, instrument.volumePoints, instrument.volumePointCount, instrument.volumeSustain,
                 instrument.volumeLoopStart, instrument.volumeLoopEnd, instrument.volumeType, channel.volEnvTick,
                 channel.volEnvIndex, channel.volEnvValue, channel.envVolume, channel.volEnvSlope,
                 channel.volEnvDone, kUpdateVolume);
}

void stepPanningEnvelope(Channel& channel, const Instrument& instrument) {
    stepEnvelope(channel, instrument.panningPoints, instrument.panningPointCount, instrument.panningSustain,
                 instrument.panningLoopStart, instrument.panningLoopEnd, instrument.panningType,
                 channel.panEnvTick, channel.panEnvIndex, channel.panEnvValue, channel.envPanning,
                 channel.panEnvSlope, channel.panEnvDone, kUpdatePanning);
}

void fadeOut(Channel& channel, const Instrument& instrument) {
    channel.fadeVolume = std::max(channel.fadeVolume - instrument.fadeout, 0);
    channel.updateFlags |= kUpdateVolume;
}

}  // namespace

void setTempo(Song* song, std::int32_t bpm) {
    song->bpm = bpm;
    // A BPM below 1 has no tick length; it is timed as 1.
    const std::int32_t b = std::max(bpm, 1);
    const double samples = 1000.0 / (b * kTempoFactor) * audioOutput.sampleRate * kMilli;
    song->samplesPerTick = static_cast<std::int32_t>(samples);
}

void startRow(Song* song) {
    song->nextOrder = -1;
    song->nextRow = -1;
    bool jumpSeen = false;
    const Cell* cells = rowCells(song, song->row);
    const bool linear = song->flags & 1;
    const std::int32_t count = channelsOf(song);
    for (std::int32_t c = 0; c < count; ++c) {
        const Cell& cell = cells ? cells[c] : kEmptyCell;
        Channel& ch = channels[c];
        const bool porta = cell.effect == 3 || cell.effect == 5;
        const bool hasNote = cell.note != 0 && cell.note != kNoteKeyOff;
        if (cell.instrument != 0 && !porta) ch.instrumentIndex = static_cast<std::uint8_t>(cell.instrument - 1);
        if (hasNote && !porta) ch.lastNote = static_cast<std::uint8_t>(cell.note - 1);
        const Found found = findInstrument(song, ch);
        const Instrument& instrument = *found.instrument;
        Sample* sample = found.sample;
        if (!porta) ch.sample = sample;

        const std::int32_t savedVolume = ch.volume;
        const std::int32_t savedPeriod = ch.period;
        const std::int32_t savedPanning = ch.panning;
        if (ch.lastEffect == 7 && cell.effect != 7) ch.volume += ch.volumeDelta;
        ch.lastEffect = cell.effect;
        ch.volumeDelta = 0;
        ch.updateFlags = 0;

        if (hasNote) {
            ch.realNote = static_cast<std::uint8_t>(cell.note - 1 + sample->relativeNote);
            ch.notePeriod = linear ? 7680 - ch.realNote * 64 - sample->finetune / 2
                                   : amigaPeriod(ch.realNote, sample->finetune);
            if (!porta) ch.period = ch.notePeriod;
            ch.updateFlags = kUpdateTrigger;
        }
        ch.periodDelta = 0;
        ch.updateFlags |= kUpdateFrequency | kUpdateVolume;
        if (cell.instrument != 0) resetInstrument(ch, *sample);
        if (cell.volume != 0) volumeColumnTick0(ch, cell.volume);
        if (cell.note == kNoteKeyOff || cell.effect == 20) ch.keyOff = 1;
        if (instrument.volumeType & 1) {
            if (!ch.volEnvDone) stepVolumeEnvelope(ch, instrument);
        } else if (ch.keyOff) {
            ch.envVolume = 0;
        }
        if ((instrument.panningType & 1) && !ch.panEnvDone) stepPanningEnvelope(ch, instrument);
        if (ch.keyOff) fadeOut(ch, instrument);

        const std::uint8_t param = cell.param;
        const std::uint8_t x = param >> 4;
        const std::uint8_t y = param & 15;
        switch (cell.effect) {
            case 0x1:
                if (param) ch.portaUpMemory = param;
                break;
            case 0x2:
                if (param) ch.portaDownMemory = param;
                break;
            case 0x3:
                if (param) ch.portaSpeed = param;
                ch.portaTarget = ch.notePeriod;
                ch.updateFlags &= static_cast<std::uint8_t>(~(kUpdateTrigger | kUpdateFrequency));
                break;
            case 0x4:
                if (x) ch.vibratoSpeed = x;
                if (y) ch.vibratoDepth = y;
                applyVibrato(ch);
                break;
            case 0x5:
                ch.portaTarget = ch.notePeriod;
                if (param) ch.volumeSlideMemory = param;
                ch.updateFlags &= static_cast<std::uint8_t>(~(kUpdateTrigger | kUpdateFrequency));
                break;
            case 0x6:
                if (param) ch.volumeSlideMemory = param;
                applyVibrato(ch);
                break;
            case 0x7:
                if (x) ch.tremoloSpeed = x;
                if (y) ch.tremoloDepth = y;
                break;
            case 0x8:
                ch.panning = param;
                ch.updateFlags |= kUpdatePanning;
                break;
            case 0x9: {
                if (param) ch.offsetMemory = param;
                const std::uint64_t offset = static_cast<std::uint64_t>(ch.offsetMemory) * 256;
                if (offset >= static_cast<std::uint64_t>(sample->loopStart) + sample->loopLength) {
                    ch.updateFlags &= static_cast<std::uint8_t>(~kUpdateTrigger);
                    ch.updateFlags |= kUpdateRestart;
                } else {
                    ch.voice->startOffset = static_cast<std::uint32_t>(offset);
                }
                break;
            }
            case 0xA:
                if (param) ch.volumeSlideMemory = param;
                break;
            case 0xB:
                song->nextRow = 0;
                song->nextOrder = param >= song->songLength ? 0 : param;
                jumpSeen = true;
                break;
            case 0xC:
                ch.volume = param;
                ch.updateFlags |= kUpdateVolume;
                break;
            case 0xD: {
                const std::int32_t target = x * 10 + y;
                song->nextRow = target > 63 ? 0 : target;
                if (!jumpSeen) song->nextOrder = song->orderPos + 1 >= song->songLength ? 0 : song->orderPos + 1;
                break;
            }
            case 0xE:
                switch (x) {
                    case 0x1:
                        if (y) ch.finePortaUpMemory = y;
                        ch.period = limitPeriod(static_cast<std::int64_t>(ch.period) - ch.finePortaUpMemory * 4);
                        break;
                    case 0x2:
                        if (y) ch.finePortaDownMemory = y;
                        ch.period = limitPeriod(static_cast<std::int64_t>(ch.period) + ch.finePortaDownMemory * 4);
                        break;
                    case 0x4: ch.waveControl = static_cast<std::uint8_t>((ch.waveControl & 0xf0) | y); break;
                    case 0x5:
                        // The shared empty sample stays all zero: it has nothing to play at any tuning.
                        if (sample != &emptySample) sample->finetune = static_cast<std::int8_t>(y);
                        break;
                    case 0x6:
                        if (y == 0) {
                            ch.loopRow = song->row;
                        } else {
                            if (ch.loopCount == 0) {
                                ch.loopCount = y;
                            } else {
                                ch.loopCount -= 1;
                            }
                            if (ch.loopCount != 0) song->row = ch.loopRow - 1;
                        }
                        break;
                    case 0x7: ch.waveControl = static_cast<std::uint8_t>((ch.waveControl & 0x0f) | (y << 4)); break;
                    case 0x8:
                        ch.panning = y * 16;
                        ch.updateFlags |= kUpdatePanning;
                        break;
                    case 0xA:
                        if (y) ch.fineVolumeMemory = y;
                        ch.volume = std::min(ch.volume + ch.fineVolumeMemory, 64);
                        ch.updateFlags |= kUpdateVolume;
                        break;
                    case 0xB:
                        if (y) ch.fineVolumeMemory = y;
                        ch.volume = std::max(ch.volume - ch.fineVolumeMemory, 0);
                        ch.updateFlags |= kUpdateVolume;
                        break;
                    case 0xD:
                        ch.volume = savedVolume;
                        ch.period = savedPeriod;
                        ch.panning = savedPanning;
                        ch.updateFlags &= 0xf0;
                        break;
                    case 0xE: song->patternDelay = song->speed * y; break;
                    default: break;
                }
                break;
            case 0xF:
                if (param < 32) {
                    song->speed = param;
                } else {
                    setTempo(song, param);
                }
                break;
            case 16:  // G
                song->globalVolume = std::min<std::int32_t>(param, 64);
                ch.updateFlags |= kUpdateVolume;
                break;
            case 17:  // H
                if (param) song->globalVolumeSlide = param;
                break;
            case 21:  // L
                if (instrument.volumeType & 1) setEnvelopePosition(ch, instrument, param);
                break;
            case 25:  // P
                if (param) {
                    ch.panningSlideMemory = param;
                    ch.updateFlags |= kUpdatePanning;
                }
                break;
            case 27:  // R
                if (param) {
                    ch.retrigVolume = x;
                    ch.retrigInterval = y;
                }
                break;
            case 29:  // T
                if (param) {
                    ch.tremorOn = static_cast<std::uint8_t>(x + 1);
                    ch.tremorOff = static_cast<std::uint8_t>(y + 1);
                }
                stepTremor(ch);
                break;
            case 33:  // X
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
        applyAutoVibrato(ch, instrument);
        updateVoice(ch, sample, *song);
    }
}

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
        if (cell.volume != 0) volumeColumnLater(ch, cell.volume);

        const std::uint8_t param = cell.param;
        const std::uint8_t x = param >> 4;
        const std::uint8_t y = param & 15;
        const std::int32_t tick = song->tick;
        switch (cell.effect) {
            case 0x0:
                if (param) {
                    const std::int32_t phase = tick % 3;
                    const std::int32_t semitones = phase == 1 ? x : phase == 2 ? y : 0;
                    if (linear) {
                        ch.periodDelta = semitones * 64;
                    } else {
                        ch.periodDelta = amigaPeriod(ch.realNote + semitones, sample->finetune) -
                                         amigaPeriod(ch.realNote, sample->finetune);
                    }
                    ch.updateFlags |= kUpdateFrequency;
                }
                break;
            case 0x1:
                ch.period = std::max(ch.period - ch.portaUpMemory * 4, 56);
                ch.periodDelta = 0;
                ch.updateFlags |= kUpdateFrequency;
                break;
            case 0x2:
                ch.period = limitPeriod(static_cast<std::int64_t>(ch.period) + ch.portaDownMemory * 4);
                ch.periodDelta = 0;
                ch.updateFlags |= kUpdateFrequency;
                break;
            case 0x3:
                ch.periodDelta = 0;
                stepTonePorta(ch);
                break;
            case 0x4:
                applyVibrato(ch);
                advanceVibrato(ch);
                break;
            case 0x5:
                ch.periodDelta = 0;
                stepTonePorta(ch);
                volumeSlide(ch, ch.volumeSlideMemory);
                break;
            case 0x6:
                applyVibrato(ch);
                advanceVibrato(ch);
                volumeSlide(ch, ch.volumeSlideMemory);
                break;
            case 0x7: applyTremolo(ch); break;
            case 0xA: volumeSlide(ch, ch.volumeSlideMemory); break;
            case 0xE:
                switch (x) {
                    case 0x9:
                        if (y != 0 && tick % y == 0) ch.updateFlags |= kUpdateTrigger | kUpdateFrequency | kUpdateVolume;
                        break;
                    case 0xC:
                        if (tick == y) {
                            ch.volume = 0;
                            ch.updateFlags |= kUpdateVolume;
                        }
                        break;
                    case 0xD:
                        if (tick == y) {
                            resetInstrument(ch, *sample);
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
            case 17: {  // H
                const std::uint8_t m = song->globalVolumeSlide;
                if (m >> 4) {
                    song->globalVolume = std::min(song->globalVolume + (m >> 4), 64);
                } else {
                    song->globalVolume = std::max(song->globalVolume - (m & 15), 0);
                }
                break;
            }
            case 25: {  // P
                const std::uint8_t m = ch.panningSlideMemory;
                if (m >> 4) {
                    ch.panning = std::min(ch.panning + (m >> 4), 255);
                } else {
                    ch.panning = std::max(ch.panning - (m & 15), 0);
                }
                ch.updateFlags |= kUpdatePanning;
                break;
            }
            case 27:  // R
                if (ch.retrigInterval != 0 && tick % ch.retrigInterval == 0) {
                    if (ch.retrigVolume != 0) {
                        ch.volume = std::clamp(retriggerVolume(ch.volume, ch.retrigVolume), 0, 64);
                        ch.updateFlags |= kUpdateVolume;
                    }
                    ch.updateFlags |= kUpdateTrigger;
                }
                break;
            case 29: stepTremor(ch); break;  // T
            default: break;
        }
        applyAutoVibrato(ch, instrument);
        updateVoice(ch, sample, *song);
    }
}

void tickSong(Song* song) {
    if (song->tick != 0) {
        continueRow(song);
    } else {
        if (song->nextOrder >= 0) song->orderPos = song->nextOrder;
        if (song->nextRow >= 0) song->row = song->nextRow;
        // Jumps from files are kept inside the song: an order position past the end starts over,
        // and a row past the end of its pattern becomes the pattern's first row.
        if (song->orderPos < 0 || song->orderPos >= song->songLength) song->orderPos = 0;
        const Pattern* pattern = currentPattern(song);
        const std::int32_t rows = pattern ? pattern->rows : 0;
        if (song->row < 0 || song->row >= rows) song->row = 0;
        song->playingRow = song->row;
        startRow(song);
        if (song->nextRow == -1) {
            song->nextRow = song->row + 1;
            if (song->nextRow >= rows) {
                std::int32_t next = song->orderPos + 1;
                if (next >= song->songLength) next = song->restartPosition;
                if (next < 0 || next >= song->songLength) next = 0;
                song->nextOrder = next;
                song->nextRow = 0;
            }
        }
    }
    song->tick += 1;
    if (song->tick >= song->speed + song->patternDelay) {
        song->tick = 0;
        song->patternDelay = 0;
    }
}

}  // namespace vandrix

namespace vandrix {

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
        std::memset(static_cast<void*>(&channels[i]), 0, sizeof(Channel));
        channels[i].voice = &voices[i];
    }
}

}  // namespace vandrix
