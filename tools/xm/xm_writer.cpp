/*
 * Serialises an in-memory Song as an XM module and builds such songs piece by piece with C
 * allocation. writeXm emits the header, then each pattern packed by packPattern, then each
 * instrument with all its sample headers ahead of its delta-coded sample data, all little-endian
 * through Out. The builders grow the pattern and instrument arrays one slot at a time with grow.
 * setOrders adds any missing patterns. addSample must come before setSampleLoop, which writes into
 * the spare values addSample allocates past each sample's end.
 */
#include "xm_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "music/engine.h"
#include "music/mixer.h"

namespace vandrix {

namespace {

// Appends little-endian values. text writes exactly size bytes, cutting s or padding it.
struct Out {
    std::vector<std::uint8_t> bytes;
    void u8(std::uint32_t v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
    void u16(std::uint32_t v) {
        u8(v & 0xff);
        u8((v >> 8) & 0xff);
    }
    void u32(std::uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    }
    void text(std::string_view s, std::size_t size, char pad = ' ') {
        for (std::size_t i = 0; i < size; ++i) u8(i < s.size() ? static_cast<std::uint8_t>(s[i]) : static_cast<std::uint8_t>(pad));
    }
    void zeros(std::size_t n) { bytes.insert(bytes.end(), n, 0); }
};

bool packPattern(const Pattern& pattern, std::int32_t channels, std::vector<std::uint8_t>& packed) {
    packed.clear();
    const std::size_t count = static_cast<std::size_t>(pattern.rows) * static_cast<std::size_t>(channels);
    bool empty = true;
    for (std::size_t i = 0; i < count && pattern.cells; ++i) {
        const Cell& c = pattern.cells[i];
        // Key-off is stored as note 97.
        const std::uint8_t note = c.note == kNoteKeyOff ? 97 : c.note;
        const std::uint8_t fields[5] = {note, c.instrument, c.volume, c.effect, c.param};
        // Bit 7 marks a packed cell. Bits 0 to 4 say which of note, instrument, volume, effect and
        // param follow; zero fields are left out.
        std::uint8_t mask = 0x80;
        for (int f = 0; f < 5; ++f) {
            if (fields[f]) mask = static_cast<std::uint8_t>(mask | (1u << f));
        }
        if (mask != 0x80) empty = false;
        // With all five fields present, the packed form (6 bytes) would be longer than the plain
        // one (5 bytes), so the cell is written unpacked.
        if (mask == 0x9f) {
            packed.insert(packed.end(), fields, fields + 5);
        } else {
            packed.push_back(mask);
            for (int f = 0; f < 5; ++f) {
                if (fields[f]) packed.push_back(fields[f]);
            }
        }
    }
    // A pattern of only empty cells, or one without cells, is stored with no data at all.
    if (empty) packed.clear();
    // The pattern header holds the packed size in 16 bits.
    return packed.size() <= 0xffff;
}

template <typename T>
T* grow(T* array, std::size_t oldCount, std::size_t newCount) {
    // Aborts rather than returning when memory runs out. The new tail is zeroed so that added
    // slots start empty.
    auto* grown = static_cast<T*>(std::realloc(array, newCount * sizeof(T)));
    if (!grown) std::abort();
    std::memset(static_cast<void*>(grown + oldCount), 0, (newCount - oldCount) * sizeof(T));
    return grown;
}

}  // namespace

std::vector<std::uint8_t> writeXm(const Song& song, std::string_view title) {
    Out out;
    // The fixed start is 17 + 20 + 1 + 20 + 2 bytes of ID, title, marker, tracker name and
    // version, followed by the header size.
    out.text("Extended Module: ", 17);
    out.text(title, 20);
    out.u8(0x1a);
    out.text("Vandrix", 20);
    out.u16(0x0104);
    // 276 counts from this field: 4 bytes of size, eight 16-bit fields (16 bytes) and the 256-byte
    // order table.
    out.u32(276);
    out.u16(static_cast<std::uint16_t>(song.songLength));
    out.u16(static_cast<std::uint16_t>(song.restartPosition));
    out.u16(static_cast<std::uint16_t>(song.channelCount));
    out.u16(static_cast<std::uint32_t>(song.patternSlots));
    out.u16(static_cast<std::uint16_t>(song.instrumentCount));
    out.u16(static_cast<std::uint16_t>(song.flags));
    out.u16(static_cast<std::uint16_t>(song.defaultSpeed));
    out.u16(static_cast<std::uint16_t>(song.defaultBpm));
    // The full 256-entry table is written whatever songLength is; setOrders leaves unused entries
    // at zero.
    out.bytes.insert(out.bytes.end(), song.orderTable, song.orderTable + 256);

    std::vector<std::uint8_t> packed;
    for (std::int32_t p = 0; p < song.patternSlots; ++p) {
        const Pattern& pattern = song.patterns[p];
        // Any failure returns an empty vector and discards everything written so far.
        if (!packPattern(pattern, song.channelCount, packed)) return {};
        // The pattern header length is 9: this field (4), packing type (1), rows (2) and packed
        // size (2).
        out.u32(9);
        out.u8(0);
        out.u16(static_cast<std::uint32_t>(pattern.rows));
        out.u16(static_cast<std::uint32_t>(packed.size()));
        out.bytes.insert(out.bytes.end(), packed.begin(), packed.end());
    }

    for (std::int32_t n = 0; n < song.instrumentCount; ++n) {
        const Instrument& ins = song.instruments[n];
        if (ins.sampleCount > 16 || ins.sampleCount < 0) return {};
        if (ins.sampleCount == 0) {
            // An instrument without samples gets the short 29-byte header: size (4), name (22),
            // type (1) and sample count (2).
            out.u32(29);
            out.zeros(22 + 1);
            out.u16(0);
            continue;
        }
        out.u32(263);
        out.zeros(22 + 1);
        out.u16(static_cast<std::uint32_t>(ins.sampleCount));
        // Each sample header is 40 bytes.
        out.u32(40);
        out.bytes.insert(out.bytes.end(), ins.keymap, ins.keymap + 96);
        for (const EnvelopePoint& point : ins.volumePoints) {
            out.u16(point.x);
            out.u16(point.y);
        }
        for (const EnvelopePoint& point : ins.panningPoints) {
            out.u16(point.x);
            out.u16(point.y);
        }
        for (std::uint8_t v : {ins.volumePointCount, ins.panningPointCount, ins.volumeSustain, ins.volumeLoopStart,
                               ins.volumeLoopEnd, ins.panningSustain, ins.panningLoopStart, ins.panningLoopEnd,
                               ins.volumeType, ins.panningType, ins.vibratoType, ins.vibratoSweep, ins.vibratoDepth,
                               ins.vibratoRate}) {
            out.u8(v);
        }
        // Fadeout is written at half its in-memory value, so an odd value loses its low bit.
        out.u16(ins.fadeout >> 1);
        out.zeros(22);
        for (std::int32_t j = 0; j < ins.sampleCount; ++j) {
            // A null sample slot is written as emptySample.
            const Sample& s = ins.samples[j] ? *ins.samples[j] : emptySample;
            // Lengths and loop bounds are stored in bytes: a 16-bit sample of 1000 values has
            // length 2000.
            const std::uint32_t unit = s.bits == 8 ? 1 : 2;
            const bool looped = s.loopType == kLoopForward || s.loopType == kLoopPingPong;
            out.u32(s.length * unit);
            // Only forward and ping-pong loops keep their bounds; any other loop type is written
            // as no loop.
            out.u32(looped ? s.loopStart * unit : 0);
            out.u32(looped ? s.loopLength * unit : 0);
            out.u8(s.volume);
            out.u8(static_cast<std::uint8_t>(s.finetune));
            // The type bits are 1 for forward, 2 for ping-pong and 0x10 for 16-bit data.
            std::uint8_t type = s.loopType == kLoopForward ? 1 : s.loopType == kLoopPingPong ? 2 : 0;
            if (unit == 2) type |= 0x10;
            out.u8(type);
            out.u8(static_cast<std::uint32_t>(std::clamp(s.panning, 0, 255)));
            out.u8(static_cast<std::uint8_t>(s.relativeNote));
            // A reserved byte and the 22-byte sample name, all zero, complete the
            // 4+4+4+1+1+1+1+1+1+22 = 40 bytes.
            out.u8(0);
            out.zeros(22);
        }
        // All of an instrument's sample data follows all of its sample headers, in the same order.
        for (std::int32_t j = 0; j < ins.sampleCount; ++j) {
            const Sample& s = ins.samples[j] ? *ins.samples[j] : emptySample;
            if (!s.data) continue;
            if (s.bits == 8) {
                std::int8_t previous = 0;
                for (std::uint32_t i = 0; i < s.length; ++i) {
                    // 8-bit data keeps each value's high byte, and deltas wrap mod 256: high bytes
                    // 0x12 then 0x15 are stored as 0x12, 0x03.
                    const auto value = static_cast<std::int8_t>(s.data[i] >> 8);
                    out.u8(static_cast<std::uint8_t>(value - previous));
                    previous = value;
                }
            } else {
                std::int16_t previous = 0;
                for (std::uint32_t i = 0; i < s.length; ++i) {
                    // 16-bit deltas wrap mod 65536, and the first is taken from 0.
                    out.u16(static_cast<std::uint16_t>(s.data[i] - previous));
                    previous = s.data[i];
                }
            }
        }
    }
    return out.bytes;
}

Song* newSong(std::int16_t channelCount, std::int16_t speed, std::int16_t bpm, bool linear) {
    // calloc zeroes every field, so the song starts with no patterns, orders or instruments.
    auto* song = static_cast<Song*>(std::calloc(1, sizeof(Song)));
    if (!song) std::abort();
    song->channelCount = channelCount;
    song->defaultSpeed = speed;
    song->defaultBpm = bpm;
    // Bit 0 of the flags selects the linear frequency table.
    song->flags = linear ? 1 : 0;
    song->initialGlobalVolume = 64;
    song->tickProc = tickSong;
    return song;
}

std::int32_t addPattern(Song* song, std::int32_t rows) {
    const std::int32_t number = song->patternSlots;
    // Pattern numbers count from 0, and each call adds one slot.
    song->patterns = grow(song->patterns, static_cast<std::size_t>(number), static_cast<std::size_t>(number) + 1);
    song->patternSlots = number + 1;
    Pattern& pattern = song->patterns[number];
    pattern.rows = rows;
    const std::size_t cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(song->channelCount);
    // Zero rows or zero channels leave cells null, which packPattern writes as an empty pattern.
    // Otherwise calloc makes every cell empty.
    pattern.cells = cells ? static_cast<Cell*>(std::calloc(cells, sizeof(Cell))) : nullptr;
    if (cells && !pattern.cells) std::abort();
    return number;
}

void setOrders(Song* song, std::span<const std::uint8_t> orders, std::int16_t restartPosition) {
    std::memset(song->orderTable, 0, sizeof(song->orderTable));
    // Orders beyond 256 are dropped.
    const std::size_t count = std::min<std::size_t>(orders.size(), 256);
    std::copy_n(orders.begin(), count, song->orderTable);
    song->songLength = static_cast<std::int16_t>(count);
    song->restartPosition = restartPosition;
    song->patternsUsed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // patternsUsed becomes the highest pattern named plus one. Orders {0, 3} with one existing
        // pattern give 4, so three 64-row patterns are added.
        song->patternsUsed = std::max<std::int32_t>(song->patternsUsed, song->orderTable[i] + 1);
    }
    while (song->patternSlots < song->patternsUsed) addPattern(song, 64);
}

Cell& cellAt(Song* song, std::int32_t pattern, std::int32_t row, std::int32_t channel) {
    // Cells are stored row by row: with 8 channels, row 2 channel 3 is cell 19.
    return song->patterns[pattern].cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(song->channelCount) +
                                         static_cast<std::size_t>(channel)];
}

void setCell(Song* song, std::int32_t pattern, std::int32_t row, std::int32_t channel, std::uint8_t note,
             std::uint8_t instrument, std::uint8_t volume, std::uint8_t effect, std::uint8_t param) {
    cellAt(song, pattern, row, channel) = Cell{note, instrument, volume, effect, param};
}

std::int32_t addInstrument(Song* song) {
    const std::int32_t count = song->instrumentCount;
    song->instruments = grow(song->instruments, static_cast<std::size_t>(count), static_cast<std::size_t>(count) + 1);
    song->instrumentCount = static_cast<std::int16_t>(count + 1);
    // Slots point at the shared emptySample rather than being null.
    for (auto& slot : song->instruments[count].samples) slot = &emptySample;
    // Instrument numbers count from 1, and instrumentAt subtracts the 1.
    return count + 1;
}

Instrument& instrumentAt(Song* song, std::int32_t number) { return song->instruments[number - 1]; }

Sample* addSample(Song* song, std::int32_t number, std::span<const std::int16_t> values, std::uint8_t bits) {
    Instrument& ins = instrumentAt(song, number);
    // Returns null once an instrument holds 16 samples, the most writeXm accepts.
    if (ins.sampleCount >= 16) return nullptr;
    auto* sample = static_cast<Sample*>(std::calloc(1, sizeof(Sample)));
    if (!sample) std::abort();
    sample->length = static_cast<std::uint32_t>(values.size());
    if (sample->length) {
        // Eight zeroed values follow the copy. setSampleLoop writes the value after a loop's end
        // into the first of them when the loop reaches the sample's end.
        sample->data = static_cast<std::int16_t*>(std::calloc(values.size() + 8, sizeof(std::int16_t)));
        if (!sample->data) std::abort();
        std::copy(values.begin(), values.end(), sample->data);
    }
    sample->loopType = kLoopNone;
    sample->loopStart = 0;
    // Without a loop, loopLength spans the whole sample.
    sample->loopLength = sample->length;
    sample->volume = 64;
    sample->panning = 128;
    sample->bits = bits;
    sample->storedBits = bits;
    // The first sample clears the keymap, so every note maps to sample 0.
    if (ins.sampleCount == 0) std::memset(ins.keymap, 0, sizeof(ins.keymap));
    ins.samples[ins.sampleCount++] = sample;
    return sample;
}

void setSampleLoop(Sample* sample, std::uint8_t loopType, std::uint32_t loopStart, std::uint32_t loopLength) {
    // A copy unrolled from the old loop no longer plays this sample.
    dropUnrolledLoop(*sample);
    // The value after a previous loop that ended with the sample goes back to the spare zero.
    if (sample->data && sample->loopType != kLoopNone && sample->loopStart + sample->loopLength >= sample->length) {
        sample->data[sample->length] = 0;
    }
    // A rejected loop (no type, zero length or a start past the end) falls back to no loop over
    // the whole sample.
    if (loopType == kLoopNone || loopLength == 0 || loopStart >= sample->length) {
        sample->loopType = kLoopNone;
        sample->loopStart = 0;
        sample->loopLength = sample->length;
        return;
    }
    // The loop is cut at the sample's end: length 100, start 90 and loop 50 give a loop of 10 and
    // loopEnd 100, the first spare value.
    loopLength = std::min(loopLength, sample->length - loopStart);
    sample->loopType = loopType;
    sample->loopStart = loopStart;
    sample->loopLength = loopLength;
    const std::uint32_t loopEnd = loopStart + loopLength;
    if (!sample->data) return;
    // A ping-pong loop turns back at its end, so the value after it repeats the last loop value. A
    // forward loop wraps, so the value after it repeats the loop start.
    sample->data[loopEnd] = loopType == kLoopPingPong ? sample->data[loopEnd - 1] : sample->data[loopStart];
}

}  // namespace vandrix
