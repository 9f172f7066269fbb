// The XM reader. Everything is read through the song-file wrappers. Files from outside are checked
// as they are read: a file that would make the engine or the mixer leave their buffers is refused
// with a reason, and nothing is allocated beyond what the file itself can fill.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "music/engine.h"
#include "music/mixer.h"
#include "music/song.h"

namespace vandrix {

// Every sample slot that holds no sample points here instead of being null. releaseSong compares
// slots against this address so that this one object is never freed.
Sample emptySample{};

namespace {

// Wraps a SongFile. shortRead is sticky: any read that delivers fewer bytes than asked sets it and
// nothing clears it, so the loader reads a whole group of fields and then checks it once.
struct Reader {
    SongFile* file;
    bool shortRead = false;

    // Reads up to `length` bytes; returns how many the file still had.
    std::int32_t read(void* destination, std::int32_t length) {
        const std::int32_t got = songFileRead(destination, length, file);
        if (got != length) shortRead = true;
        // A negative return is counted as zero bytes, so callers can use the result directly as a
        // count.
        return got < 0 ? 0 : got;
    }
    std::uint8_t u8() {
        // The buffer is zeroed first, so a field the file cuts short reads as zero.
        std::uint8_t b[1] = {0};
        read(b, 1);
        return b[0];
    }
    std::uint16_t u16() {
        std::uint8_t b[2] = {0, 0};
        read(b, 2);
        // Little-endian: the bytes 0x34 and 0x12 give 0x1234.
        return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    }
    std::uint32_t u32() {
        std::uint8_t b[4] = {0, 0, 0, 0};
        read(b, 4);
        return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
               (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    }
};

// Stores the reason only when a string was supplied, and returns false so that callers can write
// `return fail(...)`.
bool fail(std::string* error, const std::string& reason) {
    if (error) *error = reason;
    return false;
}

template <typename T>
T* allocate(std::size_t count) {
    // A zero count gives null without calling calloc, so callers treat null as out of memory only
    // when the count was above zero. calloc zeroes memory, so cells, samples and sample values
    // start at zero.
    if (count == 0) return nullptr;
    return static_cast<T*>(std::calloc(count, sizeof(T)));
}

// The file's size, found with mode-0 seeks only: a seek past the end stops at the end.
std::int64_t fileSize(SongFile* file) {
    const std::int32_t here = songFileTell(file);
    songFileSeek(file, std::numeric_limits<std::int32_t>::max(), 0);
    const std::int32_t size = songFileTell(file);
    // Puts the read position back where it was, so calling this has no effect on the next read.
    songFileSeek(file, here, 0);
    return size;
}

// Envelopes are made safe for stepEnvelope: at most 12 points, values within 0..64, positions that
// never go backwards, and sustain and loop points that exist. A volume envelope of one point holds
// that point's value; other envelopes need two.
void sanitizeEnvelope(EnvelopePoint* points, std::uint8_t& count, std::uint8_t& type, std::uint8_t sustain,
                      std::uint8_t loopStart, std::uint8_t loopEnd, std::uint8_t fewest) {
    if (count > 12) count = 12;
    // All 12 slots are clamped, not only the first `count`, so any slot stepEnvelope reads stays
    // in range.
    for (int i = 0; i < 12; ++i) {
        if (points[i].y > 64) points[i].y = 64;
        // Each point is compared with the already corrected one before it, so positions 10, 5, 3
        // become 10, 10, 10.
        if (i > 0 && points[i].x < points[i - 1].x) points[i].x = points[i - 1].x;
    }
    if (count < fewest) {
        // A type of zero turns the envelope off entirely.
        type = 0;
        return;
    }
    // Bit 2 marks sustain and bit 4 marks the loop. Each flag is cleared on its own when its point
    // index lies past the last point.
    if (sustain >= count) type &= static_cast<std::uint8_t>(~2u);
    if (loopStart >= count || loopEnd >= count) type &= static_cast<std::uint8_t>(~4u);
}

// A loop must lie within the sample: the mixer reads up to one value past its end.
void fitLoop(Sample* sample) {
    // A loop that starts past the end cannot be trimmed, so the sample stops looping and its loop
    // range covers the whole sample.
    if (sample->loopStart >= sample->length) {
        sample->loopStart = 0;
        sample->loopLength = sample->length;
        sample->loopType = kLoopNone;
    } else if (static_cast<std::uint64_t>(sample->loopStart) + sample->loopLength > sample->length) {
        sample->loopLength = sample->length - sample->loopStart;
    }
}

void readEnvelopePoints(Reader& in, EnvelopePoint* points) {
    // All 12 points (48 bytes) are read whatever the point count, because the header keeps this
    // fixed layout.
    for (int i = 0; i < 12; ++i) {
        points[i].x = in.u16();
        points[i].y = in.u16();
    }
}

}  // namespace

// Returns false with a reason when the file is refused. Returns true, with a warning if the file
// was cut short, otherwise. On failure, whatever was already allocated stays in `song` for
// releaseSong to free. `song` must start zeroed, as createSong provides.
bool loadXm(Song* song, SongFile* file, std::string* error, std::string* warning) {
    if (!song) return fail(error, "no song record");
    if (!file) return fail(error, "the file is not open");
    Reader in{file};
    // The size is taken once and later bounds the header size, each instrument header's end and
    // how much sample data can exist.
    const std::int64_t size = fileSize(file);

    // fileSize restored the position it found, which need not be the start.
    songFileSeek(file, 0, 0);
    char signature[17] = {};
    in.read(signature, 17);
    if (in.shortRead || std::memcmp(signature, "Extended Module: ", 17) != 0) {
        return fail(error, "not an XM module (the \"Extended Module: \" signature is missing)");
    }
    song->tickProc = tickSong;
    song->initialGlobalVolume = 64;

    // The song header fields start at offset 60. headerSize is counted from there, so the pattern
    // data begins at 60 + headerSize.
    songFileSeek(file, 60, 0);
    const std::uint32_t headerSize = in.u32();
    // These 16-bit fields are stored as signed, so values of 32768 and above become negative. The
    // range checks below then refuse them: 0xFFFF channels reads as -1 and fails.
    song->songLength = static_cast<std::int16_t>(in.u16());
    song->restartPosition = static_cast<std::int16_t>(in.u16());
    song->channelCount = static_cast<std::int16_t>(in.u16());
    const std::uint32_t patternCount = in.u16();
    song->instrumentCount = static_cast<std::int16_t>(in.u16());
    song->flags = static_cast<std::int16_t>(in.u16());
    song->defaultSpeed = static_cast<std::int16_t>(in.u16());
    song->defaultBpm = static_cast<std::int16_t>(in.u16());
    // All 256 order bytes are read even when the song is shorter.
    in.read(song->orderTable, 256);
    // One check covers every read since the signature, because shortRead is sticky.
    if (in.shortRead) return fail(error, "truncated file (the song header is incomplete)");
    if (song->channelCount < 1 || song->channelCount > kMaxChannels) {
        return fail(error, "unsupported channel count " + std::to_string(song->channelCount) + " (1 to 32 can be played)");
    }
    if (song->songLength < 1 || song->songLength > 256) {
        return fail(error, "bad song length " + std::to_string(song->songLength) + " (1 to 256 order positions)");
    }
    if (patternCount > kMaxPatterns) {
        return fail(error, "too many patterns (" + std::to_string(patternCount) + ", at most 256)");
    }
    if (song->instrumentCount < 0 || song->instrumentCount > kMaxInstruments) {
        return fail(error, "bad instrument count " + std::to_string(song->instrumentCount) + " (at most 128)");
    }
    if (song->defaultBpm < 1) {
        return fail(error, "bad BPM " + std::to_string(song->defaultBpm) + " in the song header");
    }
    // Added in 64 bits so that a header size near 2^32 cannot wrap past the check. Passing it also
    // keeps the int32 cast below within range.
    if (60 + static_cast<std::int64_t>(headerSize) > size) {
        return fail(error, "truncated file (the header size points past the end)");
    }
    songFileSeek(file, static_cast<std::int32_t>(60 + headerSize), 0);

    song->patternsUsed = 0;
    // patternsUsed becomes one more than the highest pattern the played orders name: orders 0, 3,
    // 1 give 4.
    for (int i = 0; i < song->songLength; ++i) {
        if (song->orderTable[i] >= song->patternsUsed) song->patternsUsed = song->orderTable[i] + 1;
    }
    // Taking the larger count means every played order names an allocated slot. Order bytes cap
    // this at 256.
    song->patternSlots = std::max<std::int32_t>(static_cast<std::int32_t>(patternCount), song->patternsUsed);
    song->patterns = allocate<Pattern>(static_cast<std::size_t>(song->patternSlots));
    if (song->patternSlots > 0 && !song->patterns) return fail(error, "out of memory");

    const std::size_t channels = static_cast<std::size_t>(song->channelCount);
    // A file that ends early plays what it holds: everything from the first missing byte on is
    // silence (empty patterns of 64 rows, instruments without samples, sample values of zero), and
    // `missing` names the first thing that was cut.
    std::string missing;
    // Only the first cut is recorded; later ones are kept out of the warning.
    auto cut = [&](const std::string& what) {
        if (missing.empty()) missing = what;
    };
    // One buffer is reused for every pattern's packed data.
    std::vector<std::uint8_t> packed;
    for (std::uint32_t p = 0; p < patternCount; ++p) {
        Pattern& pattern = song->patterns[p];
        // After a cut, the remaining patterns are made empty without reading anything.
        if (!missing.empty()) {
            pattern.rows = 64;
            pattern.cells = allocate<Cell>(channels * 64);
            if (!pattern.cells) return fail(error, "out of memory");
            continue;
        }
        // The stated header length is not used, so the header is taken to be these 9 bytes.
        in.u32();  // header length: taken to be 9
        in.u8();   // packing type
        std::int32_t rows = in.u16();
        const std::uint32_t packedSize = in.u16();
        if (in.shortRead) {
            cut("pattern " + std::to_string(p) + " header");
            pattern.rows = 64;
            pattern.cells = allocate<Cell>(channels * 64);
            if (!pattern.cells) return fail(error, "out of memory");
            continue;
        }
        // Too many rows is refused outright, not trimmed.
        if (rows > kMaxRows) {
            return fail(error, "pattern " + std::to_string(p) + " has " + std::to_string(rows) + " rows (at most 1024)");
        }
        // A pattern without rows plays as an empty pattern of 64 rows, like a pattern the file omits.
        const bool noRows = rows == 0;
        if (noRows) rows = 64;
        pattern.rows = rows;
        pattern.cells = allocate<Cell>(channels * static_cast<std::size_t>(rows));
        if (!pattern.cells) return fail(error, "out of memory");
        // A pattern with no packed data stays as calloc left it: every cell zero.
        if (packedSize == 0) continue;
        // The packed data is read as one block; a cell that runs past it reads zeros.
        packed.assign(packedSize, 0);
        const auto delivered = static_cast<std::uint32_t>(in.read(packed.data(), static_cast<std::int32_t>(packedSize)));
        if (delivered < packedSize) cut("pattern " + std::to_string(p) + " data");
        // Data for a pattern without rows is still read, so the file position moves past it, but
        // it is not decoded.
        if (noRows) continue;
        std::uint32_t at = 0;
        // Once the delivered bytes run out, every further field reads as zero.
        auto next = [&]() -> std::uint8_t { return at < delivered ? packed[at++] : 0; };
        const std::size_t cellCount = channels * static_cast<std::size_t>(rows);
        for (std::size_t c = 0; c < cellCount; ++c) {
            Cell& cell = pattern.cells[c];
            const std::uint8_t b = next();
            // With the top bit set, bits 0 to 4 say which of the five fields follow: 0x83 brings a
            // note and an instrument and leaves the rest zero. Otherwise the byte is the note
            // itself and all four other fields follow.
            if (b & 0x80) {
                if (b & 0x01) cell.note = next();
                if (b & 0x02) cell.instrument = next();
                if (b & 0x04) cell.volume = next();
                if (b & 0x08) cell.effect = next();
                if (b & 0x10) cell.param = next();
            } else {
                cell.note = b;
                cell.instrument = next();
                cell.volume = next();
                cell.effect = next();
                cell.param = next();
            }
            // Note 97 becomes kNoteKeyOff. Any higher value that is not already kNoteKeyOff is
            // cleared.
            if (cell.note == 97) {
                cell.note = kNoteKeyOff;
            } else if (cell.note > 97 && cell.note != kNoteKeyOff) {
                cell.note = 0;  // not a note: the keymap holds 96 entries
            }
            if (cell.instrument > 128) cell.instrument = 0;
        }
    }
    // Patterns that orders name but the file does not hold get 64 empty rows.
    for (std::int32_t p = static_cast<std::int32_t>(patternCount); p < song->patternsUsed; ++p) {
        song->patterns[p].rows = 64;
        song->patterns[p].cells = allocate<Cell>(channels * 64);
        if (!song->patterns[p].cells) return fail(error, "out of memory");
    }

    song->instruments = allocate<Instrument>(static_cast<std::size_t>(song->instrumentCount));
    if (song->instrumentCount > 0 && !song->instruments) return fail(error, "out of memory");
    for (int n = 0; n < song->instrumentCount; ++n) {
        Instrument& instrument = song->instruments[n];
        // The slots are filled before anything can stop this instrument, so none is left null even
        // when the instrument is skipped or cut.
        for (auto& slot : instrument.samples) slot = &emptySample;
        if (!missing.empty()) continue;
        const std::string which = "instrument " + std::to_string(n + 1);
        const std::int64_t start = songFileTell(file);
        const std::uint32_t instrumentHeaderSize = in.u32();
        // The header's end is clamped to the file size, so the seeks to it never pass the end.
        const std::int64_t end = std::min<std::int64_t>(start + instrumentHeaderSize, size);
        // Mode 1 seeks relative to the current position, skipping the 23 bytes before the sample
        // count.
        songFileSeek(file, 23, 1);
        const std::uint32_t sampleCount = in.u16();
        if (in.shortRead) {
            cut(which + " header");
            continue;
        }
        // An instrument holds at most 16 sample slots.
        if (sampleCount > 16) return fail(error, which + " has " + std::to_string(sampleCount) + " samples (at most 16)");
        if (sampleCount == 0) {
            // An instrument without samples has no more header to read, so reading jumps to where
            // its stated header ends.
            songFileSeek(file, static_cast<std::int32_t>(end), 0);
            continue;
        }
        in.u32();  // sample header size: taken to be 40
        in.read(instrument.keymap, 96);
        readEnvelopePoints(in, instrument.volumePoints);
        readEnvelopePoints(in, instrument.panningPoints);
        instrument.volumePointCount = in.u8();
        instrument.panningPointCount = in.u8();
        instrument.volumeSustain = in.u8();
        instrument.volumeLoopStart = in.u8();
        instrument.volumeLoopEnd = in.u8();
        instrument.panningSustain = in.u8();
        instrument.panningLoopStart = in.u8();
        instrument.panningLoopEnd = in.u8();
        instrument.volumeType = in.u8();
        instrument.panningType = in.u8();
        instrument.vibratoType = in.u8();
        instrument.vibratoSweep = in.u8();
        instrument.vibratoDepth = in.u8();
        instrument.vibratoRate = in.u8();
        // The doubled value wraps at 16 bits: 0x8001 gives 2.
        instrument.fadeout = static_cast<std::uint16_t>(in.u16() * 2);
        if (in.shortRead) {
            // A partly read header is dropped whole, and the slots are pointed at emptySample
            // again.
            instrument = Instrument{};
            for (auto& slot : instrument.samples) slot = &emptySample;
            cut(which + " header");
            continue;
        }
        // A volume envelope works with one point; the panning envelope needs two.
        sanitizeEnvelope(instrument.volumePoints, instrument.volumePointCount, instrument.volumeType,
                         instrument.volumeSustain, instrument.volumeLoopStart, instrument.volumeLoopEnd, 1);
        sanitizeEnvelope(instrument.panningPoints, instrument.panningPointCount, instrument.panningType,
                         instrument.panningSustain, instrument.panningLoopStart, instrument.panningLoopEnd, 2);
        // Skips any bytes the header declares beyond the fields read, so the sample headers are
        // read from where the file puts them.
        songFileSeek(file, static_cast<std::int32_t>(end), 0);

        // The data of a 16-bit sample with an odd byte length ends with a byte that belongs to no
        // value; it is skipped so that the next sample's data starts where the file has it.
        std::uint32_t fileBytes[16] = {};
        for (std::uint32_t j = 0; j < sampleCount; ++j) {
            auto* sample = allocate<Sample>(1);
            if (!sample) return fail(error, "out of memory");
            instrument.samples[j] = sample;
            // The count grows as each sample is allocated, so releaseSong frees exactly the
            // samples that exist.
            instrument.sampleCount = static_cast<std::int32_t>(j + 1);
            sample->length = in.u32();
            // The byte length before halving is kept, to find the odd trailing byte of a 16-bit
            // sample.
            fileBytes[j] = sample->length;
            sample->loopStart = in.u32();
            sample->loopLength = in.u32();
            sample->volume = in.u8();
            sample->finetune = static_cast<std::int8_t>(in.u8());
            sample->loopType = kLoopNone;
            sample->bits = 8;
            const std::uint8_t type = in.u8();
            if (type & 1) sample->loopType = kLoopForward;
            // When both loop bits are set, ping-pong wins because it is tested second.
            if (type & 2) sample->loopType = kLoopPingPong;
            if (type & 0x10) sample->bits = 16;
            sample->storedBits = sample->bits;
            if (sample->loopType == kLoopNone) {
                sample->loopStart = 0;
                sample->loopLength = sample->length;
            }
            if (sample->bits == 16) {
                // Byte counts become value counts: 1001 bytes give 500 values and leave the odd
                // byte.
                sample->length /= 2;
                sample->loopStart /= 2;
                sample->loopLength /= 2;
            }
            if (sample->loopLength == 0) {
                sample->loopStart = 0;
                sample->loopLength = sample->length;
                sample->loopType = kLoopNone;
            }
            fitLoop(sample);
            sample->panning = in.u8();
            sample->relativeNote = static_cast<std::int8_t>(in.u8());
            // Skips the rest of the 40-byte header (17 bytes were read from it here).
            songFileSeek(file, 23, 1);
            if (in.shortRead) {
                // Only this sample is dropped; those before it keep their headers and get their
                // data below.
                std::free(sample);
                instrument.samples[j] = &emptySample;
                instrument.sampleCount = static_cast<std::int32_t>(j);
                cut(which + " sample " + std::to_string(j + 1) + " header");
                break;
            }
        }

        // Sample data follows all the sample headers, in the same order as they appear.
        for (std::int32_t j = 0; j < instrument.sampleCount; ++j) {
            Sample* sample = instrument.samples[j];
            const bool oddByte = sample->bits == 16 && (fileBytes[j] & 1);
            // A sample whose data the file does not hold in full is as long as the values it has,
            // and silent after them.
            const std::int64_t available = missing.empty() ? std::max<std::int64_t>(size - songFileTell(file), 0) : 0;
            // A 16-bit sample of 1000 values needs 2000 bytes; with 1500 bytes left its length
            // becomes 750.
            if (static_cast<std::int64_t>(sample->bits) * sample->length / 8 > available) {
                sample->length = static_cast<std::uint32_t>(available * 8 / sample->bits);
                fitLoop(sample);
                cut(which + " sample " + std::to_string(j + 1) + " data");
            }
            // A sample of no values gets no data buffer; its data pointer stays null from calloc.
            if (sample->length == 0) {
                if (oddByte) songFileSeek(file, 1, 1);
                continue;
            }
            const std::int64_t bytes = static_cast<std::int64_t>(sample->bits) * sample->length / 8;
            // Eight zeroed values past the end give room for the value written at data[loopEnd]
            // below, where loopEnd can equal the length.
            const std::size_t values = static_cast<std::size_t>(sample->length) + 8;
            auto* data = allocate<std::int16_t>(values);
            if (!data) return fail(error, "out of memory");
            // Values the file does not hold stay zero: they are not decoded.
            std::size_t present = 0;
            if (sample->bits == 8) {
                auto* raw = reinterpret_cast<std::uint8_t*>(data);
                present = static_cast<std::size_t>(in.read(raw, static_cast<std::int32_t>(bytes)));
                // Widen in place from the back: value i moves from byte i to bytes 2i and 2i + 1.
                for (std::size_t i = sample->length; i-- > 0;) {
                    // Descending order means that writing data[i] overwrites only bytes 2i and 2i
                    // + 1, which were already consumed; raw[0] is read before data[0] is written.
                    // Shifting left by 8 turns the byte 0x80 into 0x8000.
                    data[i] = i < present ? static_cast<std::int16_t>(static_cast<std::uint16_t>(raw[i]) << 8) : 0;
                }
                // Every decoded sample is 16-bit from here on; storedBits keeps the width the file
                // used.
                sample->bits = 16;
            } else {
                std::uint8_t* raw = reinterpret_cast<std::uint8_t*>(data);
                // Only whole values count, so a lone trailing byte is not taken as a value.
                present = static_cast<std::size_t>(in.read(raw, static_cast<std::int32_t>(bytes))) / 2;
                for (std::size_t i = 0; i < sample->length; ++i) {
                    data[i] = i < present ? static_cast<std::int16_t>(raw[2 * i] | (raw[2 * i + 1] << 8)) : 0;
                }
                if (oddByte) songFileSeek(file, 1, 1);
            }
            if (present < sample->length) cut(which + " sample " + std::to_string(j + 1) + " data");
            // The file stores differences; a 16-bit running sum that wraps rebuilds the values.
            // The differences 0x0100, 0x0100 and 0xFF00 give 0x0100, 0x0200 and 0x0100. For 8-bit
            // data, shifted left by 8, this wrap matches 8-bit wrapping.
            std::uint16_t sum = 0;
            for (std::size_t i = 0; i < present; ++i) {
                sum = static_cast<std::uint16_t>(sum + static_cast<std::uint16_t>(data[i]));
                data[i] = static_cast<std::int16_t>(sum);
            }
            // fitLoop keeps this at or below the length, so the writes below stay inside the
            // buffer.
            const std::uint32_t loopEnd = sample->loopStart + sample->loopLength;
            if (present < loopEnd) {
                // The loop's end is missing: no value after it to fix up.
            } else if (sample->loopType == kLoopPingPong) {
                // These fill the value just past the loop that the mixer reads. Ping-pong repeats
                // the last value; forward repeats the loop's first value.
                data[loopEnd] = data[loopEnd - 1];
            } else if (sample->loopType == kLoopForward) {
                data[loopEnd] = data[sample->loopStart];
            }
            sample->data = data;
            if (present >= loopEnd) unrollLoop(*sample);
        }
    }
    // A cut file still loads: the warning names the first missing part, and the function still
    // returns true.
    if (!missing.empty() && warning) *warning = "truncated file (" + missing + " and all after it missing); played as silence";
    return true;
}

Song* createSong(const char* name, std::string* error, std::string* warning) {
    // calloc gives a zeroed Song, which loadXm needs: null pointers and zero counts.
    auto* song = static_cast<Song*>(std::calloc(1, sizeof(Song)));
    if (!song) {
        if (error) *error = "out of memory";
        return nullptr;
    }
    SongFile* file = songFileOpen(name, 0, 0);
    if (!file) {
        std::free(song);
        if (error) *error = "cannot open the song file";
        return nullptr;
    }
    const bool ok = loadXm(song, file, error, warning);
    // The file is closed whether the load succeeded or failed.
    songFileClose(file);
    if (!ok) {
        // The song never played: it is released without touching the output.
        releaseSong(song);
        return nullptr;
    }
    return song;
}

// Loads without reporting why a load failed or what was cut.
Song* createSong(const char* name) { return createSong(name, nullptr, nullptr); }

// Works on partly loaded songs too. Only the first sampleCount slots of each instrument are freed,
// and only the pattern slots, whose unset cells are null.
void releaseSong(Song* song) {
    if (!song) return;
    if (song->instruments) {
        for (int n = 0; n < song->instrumentCount; ++n) {
            Instrument& instrument = song->instruments[n];
            for (int j = 0; j < instrument.sampleCount && j < 16; ++j) {
                Sample* sample = instrument.samples[j];
                if (sample && sample != &emptySample) {
                    std::free(sample->data);
                    std::free(sample->unrolledData);
                    std::free(sample);
                }
            }
        }
        std::free(song->instruments);
    }
    if (song->patterns) {
        // patternSlots covers the patterns read from the file and the empty ones added for the
        // order table.
        for (int p = 0; p < song->patternSlots; ++p) std::free(song->patterns[p].cells);
        std::free(song->patterns);
    }
    std::free(song);
}

}  // namespace vandrix
