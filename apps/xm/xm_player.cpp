/*
 * Loads XM modules into the demo's music engine through its memory-file source, describes them,
 * measures one pass and renders them to WAV. A loader fills the file-level fileBytes buffer,
 * songFromFileBytes hands it to createSong and then empties it. Pass detection installs passTick
 * as the song's tick routine: at each row start it records the position and sets pass.endFrame
 * when the song jumps back to a visited row or repeats a whole row-start state. passLength,
 * renderWav and the live player all use that one shared pass state, resetting voices and playback
 * before and after.
 */
#include "apps/xm/xm_player.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "music/channel.h"
#include "music/engine.h"
#include "music/output.h"
#include "music/effects.h"
#include "music/mixer.h"
#include "music/songfile.h"
#include "music/wav_writer.h"

namespace vandrix::xm {

namespace {

// The file's bytes stay here while the song is created from them.
std::vector<std::uint8_t> fileBytes;

struct PassState {
    // Indexed by orderPos * kMaxRows + row; trackPass sizes it for 256 order positions.
    std::vector<bool> visited;
    // Every row start as the order position, the row and each channel's pattern-loop row and count:
    // the song's course from a row on depends on nothing else, so a second start in the same state
    // repeats the song for ever (pattern loops that never end).
    std::set<std::vector<std::int32_t>> states;
    // The frames that the ticks run so far stand for, so endFrame is measured in output frames.
    std::int64_t framesMixed = 0;
    // -1 until an end is found; atomic so passEndFrame can read it while another thread runs the
    // ticks.
    std::atomic<std::int64_t> endFrame{-1};
};
PassState pass;

// Tick routine that reads the engine's position at every row start: the order position and the
// row whose cells the tick played.
void passTick(Song* song) {
    // Both are read before tickSong, which advances the tick and consumes a pending order jump.
    const bool rowStart = song->tick == 0;
    const bool orderChange = song->nextOrder >= 0;
    tickSong(song);
    if (rowStart) {
        // For example, order 3 row 10 gives the key 3 * kMaxRows + 10. This stays inside visited
        // as long as orderPos is below 256.
        const std::size_t key = static_cast<std::size_t>(song->orderPos) * kMaxRows + static_cast<std::size_t>(song->playingRow);
        // Only a row reached through an order jump counts here; a pattern loop that revisits rows
        // without an order change is left to the state set below.
        if (orderChange && pass.visited[key] && pass.endFrame.load() < 0) pass.endFrame = pass.framesMixed;
        pass.visited[key] = true;
        if (pass.endFrame.load() < 0) {
            std::vector<std::int32_t> state{song->orderPos, song->playingRow};
            const std::int32_t count = std::clamp<std::int32_t>(song->channelCount, 0, kChannelCount);
            for (std::int32_t c = 0; c < count; ++c) {
                state.push_back(channels[c].loopRow);
                state.push_back(channels[c].loopCount);
            }
            // insert reports false for a state already seen, and that repeat ends the pass at the
            // current frame.
            if (!pass.states.insert(std::move(state)).second) pass.endFrame = pass.framesMixed;
        }
    }
    // At least one frame is added for each tick, so a tick length of zero still moves passLength's
    // loop toward its cap.
    pass.framesMixed += std::max(song->samplesPerTick, 1);
}

// With a known total it draws a 40-wide bar; for example, 22050 of 44100 frames fills 20 marks.
// Without one, only the seconds done are shown.
void drawProgress(std::uint64_t done, std::uint64_t total, bool known) {
    const int width = 40;
    if (known && total > 0) {
        const int filled = static_cast<int>(width * done / total);
        std::fprintf(stderr, "\r[%.*s%*s] %5.1f s / %.1f s", filled, "########################################",
                     width - filled, "", done / 44100.0, total / 44100.0);
    } else {
        std::fprintf(stderr, "\r%8.1f s rendered", done / 44100.0);
    }
    std::fflush(stderr);
}

// A text field of the XM header, shown safely on a terminal.
std::string headerText(std::size_t offset, std::size_t length) {
    std::string text;
    for (std::size_t i = offset; i < offset + length && i < fileBytes.size(); ++i) {
        const std::uint8_t c = fileBytes[i];
        text += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : c == 0 ? ' ' : '?';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Creates the song from the bytes in fileBytes, which it then lets go.
Song* songFromFileBytes(std::string* error, std::string* warning, SongNames* names) {
    // The names are taken from the raw header first, because the buffer is emptied below.
    if (names) *names = SongNames{headerText(17, 20), headerText(38, 20)};
    useMemoryFile(fileBytes.data(), static_cast<std::int32_t>(fileBytes.size()));
    Song* song = createSong("module", error, warning);
    // The memory source is detached before the buffer is freed, so the engine is not left pointing
    // at released bytes.
    setMemoryFileSource(nullptr, 0);
    fileBytes.clear();
    fileBytes.shrink_to_fit();
    return song;
}

// m:ss.cc
std::string durationText(std::uint64_t frames) {
    // Adding 22050, half of 44100, rounds to the nearest hundredth. For example, 132300 frames
    // give (13230000 + 22050) / 44100 = 300 hundredths, printed as "0:03.00".
    const std::uint64_t hundredths = (frames * 100 + 22050) / 44100;
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu.%02llu", static_cast<unsigned long long>(hundredths / 6000),
                  static_cast<unsigned long long>(hundredths / 100 % 60), static_cast<unsigned long long>(hundredths % 100));
    return text;
}

}  // namespace

Song* loadFile(const std::string& path, std::string* error, std::string* warning, SongNames* names) {
    // Opened without waiting (a FIFO with no writer would hold the open for good) and read only
    // when it is a regular file: a device such as /dev/zero has no size and no end.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *error = std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    // st starts zeroed, so when fstat itself fails none of the type tests match and the errno text
    // is used.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        *error = S_ISDIR(st.st_mode)    ? "is a directory"
                 : S_ISFIFO(st.st_mode) ? "is a FIFO, not a regular file"
                 : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "is a device, not a regular file"
                 : S_ISSOCK(st.st_mode) ? "is a socket, not a regular file"
                                        : std::strerror(err);
        close(fd);
        return nullptr;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // Size limits are checked before anything is allocated; a zero size is an error of its own.
    if (size > kMaxFileBytes) {
        close(fd);
        *error = "file too large for an XM module (" + std::to_string(size) + " bytes)";
        return nullptr;
    }
    if (size == 0) {
        close(fd);
        *error = "empty file";
        return nullptr;
    }
    fileBytes.assign(static_cast<std::size_t>(size), 0);
    std::size_t got = 0;
    // Short reads are continued and EINTR is retried; a file that ends before its stat size is an
    // error rather than a truncated song.
    while (got < size) {
        const ssize_t n = read(fd, fileBytes.data() + got, static_cast<std::size_t>(size) - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    if (got < size) {
        fileBytes.clear();
        *error = "cannot read the file";
        return nullptr;
    }
    return songFromFileBytes(error, warning, names);
}

Song* loadStream(std::FILE* in, std::string* error, std::string* warning, SongNames* names) {
    fileBytes.clear();
    std::uint8_t chunk[65536];
    for (;;) {
        // A chunk shorter than 64 KiB means end of input or an error, and ferror below tells which
        // one.
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, in);
        fileBytes.insert(fileBytes.end(), chunk, chunk + n);
        // The limit is checked after each chunk, so at most one chunk past kMaxFileBytes is held
        // before giving up.
        if (fileBytes.size() > kMaxFileBytes) {
            fileBytes.clear();
            *error = "too large for an XM module (more than " + std::to_string(kMaxFileBytes) + " bytes)";
            return nullptr;
        }
        if (n < sizeof chunk) break;
    }
    if (std::ferror(in)) {
        fileBytes.clear();
        *error = std::string("cannot read: ") + std::strerror(errno);
        return nullptr;
    }
    if (fileBytes.empty()) {
        *error = "empty file";
        return nullptr;
    }
    return songFromFileBytes(error, warning, names);
}

// The text is built from the loaded song and a summary that the caller filled in beforehand with
// the header names and the pass length.
std::string describe(const Song& song, const SongSummary& summary) {
    std::ostringstream o;
    o << "title          " << (summary.names.title.empty() ? "(none)" : summary.names.title) << "\n";
    o << "tracker        " << (summary.names.tracker.empty() ? "(none)" : summary.names.tracker) << "\n";
    o << "channels       " << song.channelCount << "\n";
    o << "duration       " << durationText(summary.passFrames)
      << (summary.passEnds ? " (one pass)" : " or more (no pass ends before it)") << "\n";
    // Bit 0 of the XM header flags selects linear frequencies over Amiga periods.
    o << "frequencies    " << ((song.flags & 1) ? "linear" : "Amiga") << "\n";
    o << "speed, BPM     " << song.defaultSpeed << ", " << song.defaultBpm << "\n";
    o << "orders         " << song.songLength << " (restart at " << song.restartPosition << ")\n";
    o << "  ";
    for (int i = 0; i < song.songLength; ++i) o << static_cast<int>(song.orderTable[i]) << (i + 1 < song.songLength ? " " : "\n");
    o << "patterns       " << song.patternSlots << " (" << song.patternsUsed << " named by the orders)\n";
    std::set<std::uint8_t> effects;
    for (int p = 0; p < song.patternSlots; ++p) {
        const Pattern& pattern = song.patterns[p];
        o << "  " << p << ": " << pattern.rows << " rows\n";
        const std::size_t cells = static_cast<std::size_t>(pattern.rows) * static_cast<std::size_t>(song.channelCount);
        // Effect 0 with parameter 0 is an empty cell, while effect 0 with a parameter (arpeggio)
        // counts as used. Patterns with no cells are skipped.
        for (std::size_t c = 0; c < cells && pattern.cells; ++c) {
            const Cell& cell = pattern.cells[c];
            if (cell.effect != 0 || cell.param != 0) effects.insert(cell.effect);
        }
    }
    o << "instruments    " << song.instrumentCount << "\n";
    for (int n = 0; n < song.instrumentCount; ++n) {
        const Instrument& ins = song.instruments[n];
        o << "  " << n + 1 << ": " << ins.sampleCount << " sample" << (ins.sampleCount == 1 ? "" : "s");
        // The type bits read as on (1), sustain (2) and loop (4); sustain and loop are shown only
        // for an envelope that is on.
        if (ins.volumeType & 1) {
            o << ", volume envelope " << static_cast<int>(ins.volumePointCount) << " points"
              << ((ins.volumeType & 2) ? " sustain " + std::to_string(ins.volumeSustain) : "")
              << ((ins.volumeType & 4) ? " loop " + std::to_string(ins.volumeLoopStart) + "-" + std::to_string(ins.volumeLoopEnd) : "");
        }
        if (ins.panningType & 1) o << ", panning envelope " << static_cast<int>(ins.panningPointCount) << " points";
        if (ins.fadeout) o << ", fade-out " << ins.fadeout;
        if (ins.vibratoDepth) o << ", auto-vibrato type " << static_cast<int>(ins.vibratoType) << " depth " << static_cast<int>(ins.vibratoDepth);
        o << "\n";
        for (int j = 0; j < ins.sampleCount; ++j) {
            const Sample& s = *ins.samples[j];
            o << "     sample " << j + 1 << ": " << s.length << " values, " << static_cast<int>(s.storedBits) << "-bit";
            o << ", " << (s.loopType == kLoopForward ? "forward loop " : s.loopType == kLoopPingPong ? "ping-pong loop " : "no loop");
            if (s.loopType != kLoopNone) o << s.loopStart << "+" << s.loopLength;
            o << ", volume " << static_cast<int>(s.volume) << ", finetune " << static_cast<int>(s.finetune) << ", panning "
              << s.panning << ", relative note " << static_cast<int>(s.relativeNote) << "\n";
        }
    }
    o << "effects used   ";
    if (effects.empty()) o << "none";
    bool first = true;
    for (std::uint8_t e : effects) {
        o << (first ? "" : ", ") << effectLetter(e) << ' ' << effectName(e);
        first = false;
    }
    o << "\n";
    return o.str();
}

void trackPass(Song* song) {
    // The table covers order positions 0 to 255 for every row, all marked unvisited.
    pass.visited.assign(static_cast<std::size_t>(256) * kMaxRows, false);
    pass.states.clear();
    pass.framesMixed = 0;
    pass.endFrame = -1;
    song->tickProc = passTick;
}

std::int64_t passEndFrame() { return pass.endFrame.load(); }

// The ticks run without mixing any sound, so measuring is cheap. The song is reset before and
// after, so playback that follows starts from the top.
std::uint64_t passLength(Song* song, bool* ends) {
    resetVoices();
    resetSongPlayback(song);
    trackPass(song);
    const auto cap = static_cast<std::int64_t>(kMaxPassSeconds) * 44100;
    while (pass.endFrame.load() < 0 && pass.framesMixed < cap) song->tickProc(song);
    const std::int64_t end = pass.endFrame.load();
    // The plain tick routine is put back, so later mixing does no pass tracking.
    song->tickProc = tickSong;
    resetVoices();
    resetSongPlayback(song);
    // ends is true only when an end was found within the cap; otherwise the length is the cap
    // itself.
    if (ends) *ends = end >= 0 && end <= cap;
    return static_cast<std::uint64_t>(end >= 0 ? std::min(end, cap) : cap);
}

bool renderWav(Song* song, const std::string& path, const RenderOptions& options, std::string* error,
               std::uint64_t* framesWritten) {
    WavFile wav;
    if (!wavOpen(&wav, path)) {
        *error = std::string("cannot write: ") + std::strerror(errno);
        return false;
    }
    // The song is mixed block by block as the output's refills mix it, without a device: only the
    // frames that the file gets are mixed.
    resetVoices();
    resetSongPlayback(song);
    trackPass(song);
    const std::uint64_t cap = static_cast<std::uint64_t>(kMaxPassSeconds) * 44100;
    const bool fixed = options.seconds >= 0;
    // With -s, the time is rounded to frames and capped; without it, the target starts at the cap
    // and shrinks once the pass end is known.
    const std::uint64_t wanted = fixed ? std::min<std::uint64_t>(static_cast<std::uint64_t>(std::llround(options.seconds * 44100)), cap) : cap;
    const auto block = static_cast<std::size_t>(audioOutput.blockLength);
    std::vector<float> mix(block * 2 + 4);
    std::vector<std::int16_t> pcm(block * 2);
    std::uint64_t played = 0;
    std::uint64_t lastDrawn = 0;
    while (!wav.failed) {
        std::uint64_t target = wanted;
        // Checked before mixing, so no block is mixed once the end is reached.
        if (!fixed && passEndFrame() >= 0) target = std::min<std::uint64_t>(target, static_cast<std::uint64_t>(passEndFrame()));
        if (played >= target) break;
        mixSong(song, mix.data(), static_cast<std::int32_t>(block));
        toPcm16(pcm.data(), mix.data(), static_cast<std::int32_t>(block));
        // The block may have found the end of the pass.
        if (!fixed && passEndFrame() >= 0) target = std::min<std::uint64_t>(target, static_cast<std::uint64_t>(passEndFrame()));
        // The last block is cut to what is still wanted; for example, a 1024-frame block with 300
        // frames left writes 300.
        const std::uint64_t step = std::min<std::uint64_t>(block, target > played ? target - played : 0);
        wavAdd(&wav, pcm.data(), static_cast<std::size_t>(step));
        played += step;
        // Progress is redrawn about once per second of audio.
        if (options.progress && played - lastDrawn >= 44100) {
            drawProgress(played, target, fixed || passEndFrame() >= 0);
            lastDrawn = played;
        }
    }
    if (options.progress) {
        // The final bar is drawn full, with the total set to what was written.
        drawProgress(played, played, true);
        std::fputc('\n', stderr);
    }
    song->tickProc = tickSong;
    resetVoices();
    const bool ok = wavClose(&wav);
    if (!ok) {
        *error = std::string("cannot write: ") + std::strerror(errno);
        return false;
    }
    if (framesWritten) *framesWritten = wav.frames;
    return true;
}

// Writes the header first with the length given, because a pipe cannot be rewound. No pass
// tracking is installed, so the caller must know the frame count in advance.
bool renderWavStream(Song* song, std::FILE* out, std::uint64_t frames, bool progress, std::string* error) {
    std::uint8_t header[kWavHeaderBytes];
    // The frame count is limited to kWavMaxFrames before it goes into the header.
    if (frames > kWavMaxFrames) frames = kWavMaxFrames;
    wavHeader(header, frames);
    bool ok = std::fwrite(header, 1, sizeof header, out) == sizeof header;
    resetVoices();
    resetSongPlayback(song);
    const auto block = static_cast<std::size_t>(audioOutput.blockLength);
    std::vector<float> mix(block * 2 + 4);
    std::vector<std::int16_t> pcm(block * 2);
    std::uint64_t played = 0;
    std::uint64_t lastDrawn = 0;
    while (ok && played < frames) {
        mixSong(song, mix.data(), static_cast<std::int32_t>(block));
        toPcm16(pcm.data(), mix.data(), static_cast<std::int32_t>(block));
        // The last block is cut so that exactly `frames` frames follow the header, as it promises.
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(block, frames - played));
        ok = wavWriteFrames(out, pcm.data(), step);
        played += step;
        if (progress && played - lastDrawn >= 44100) {
            drawProgress(played, frames, true);
            lastDrawn = played;
        }
    }
    if (progress) {
        drawProgress(played, frames, true);
        std::fputc('\n', stderr);
    }
    resetVoices();
    // Flushing makes buffered write errors show up here, before success is reported.
    ok = ok && std::fflush(out) == 0;
    if (!ok) *error = std::string("cannot write: ") + std::strerror(errno);
    return ok;
}

}  // namespace vandrix::xm
