#include "apps/xm/xm_player.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "music/engine.h"
#include "music/output.h"
#include "music/songfile.h"
#include "platform/wave_device.h"

namespace vandrix::xm {

namespace {

// The file's bytes stay here while the song is created from them.
std::vector<std::uint8_t> fileBytes;

struct PassState {
    std::vector<bool> visited;
    std::int64_t framesMixed = 0;
    std::atomic<std::int64_t> endFrame{-1};
};
PassState pass;

const char* effectName(std::uint8_t effect) {
    static const char* const names[36] = {
        "0 arpeggio", "1 porta up", "2 porta down", "3 tone porta", "4 vibrato", "5 tone porta+slide",
        "6 vibrato+slide", "7 tremolo", "8 panning", "9 sample offset", "A volume slide", "B position jump",
        "C volume", "D pattern break", "E extended", "F speed/tempo", "G global volume", "H global slide",
        "I (ignored)", "J (ignored)", "K key off", "L envelope position", "M (ignored)", "N (ignored)",
        "O (ignored)", "P panning slide", "Q (ignored)", "R multi retrigger", "S (ignored)", "T tremor",
        "U (ignored)", "V (ignored)", "W (ignored)", "X extra fine porta", "Y (ignored)", "Z (ignored)"};
    return effect < 36 ? names[effect] : "(unknown)";
}

void passTick(Song* song) {
    if (song->tick == 0) {
        const bool newOrder = song->nextOrder >= 0;
        std::int32_t order = newOrder ? song->nextOrder : song->orderPos;
        std::int32_t row = song->nextRow >= 0 ? song->nextRow : song->row;
        if (order < 0 || order >= song->songLength) order = 0;
        const Pattern& pattern = song->patterns[song->orderTable[order]];
        if (row < 0 || row >= pattern.rows) row = 0;
        const std::size_t key = static_cast<std::size_t>(order) * kMaxRows + static_cast<std::size_t>(row);
        if (newOrder && pass.visited[key] && pass.endFrame.load() < 0) pass.endFrame = pass.framesMixed;
        pass.visited[key] = true;
    }
    tickSong(song);
    pass.framesMixed += std::max(song->samplesPerTick, 1);
}

struct WavSink {
    std::FILE* file = nullptr;
    std::uint64_t frames = 0;
    std::uint64_t limit = 0;
    bool failed = false;
};

void writeSink(const std::int16_t* frames, std::uint32_t count, void* user) {
    auto* sink = static_cast<WavSink*>(user);
    if (sink->failed) return;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * 4);
    for (std::size_t i = 0; i < static_cast<std::size_t>(count) * 2; ++i) {
        const auto v = static_cast<std::uint16_t>(frames[i]);
        bytes[2 * i] = static_cast<std::uint8_t>(v);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), sink->file) != bytes.size()) sink->failed = true;
    sink->frames += count;
}

void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool writeWavHeader(std::FILE* file, std::uint64_t frames) {
    std::uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                          1,   0,   2,   0,   0, 0, 0, 0, 0,   0,   0,   0,   4,   0,   16,  0,   'd', 'a', 't', 'a'};
    const auto bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames * 4, 0xffffffffu - 36));
    put32(h + 4, 36 + bytes);
    put32(h + 24, 44100);
    put32(h + 28, 44100 * 4);
    put32(h + 40, bytes);
    return std::fseek(file, 0, SEEK_SET) == 0 && std::fwrite(h, 1, 44, file) == 44;
}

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

}  // namespace

Song* loadFile(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = std::strerror(errno ? errno : ENOENT);
        return nullptr;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) {
        *error = "cannot read the file";
        return nullptr;
    }
    if (static_cast<std::uint64_t>(size) > kMaxFileBytes) {
        *error = "file too large for an XM module (" + std::to_string(size) + " bytes)";
        return nullptr;
    }
    in.seekg(0, std::ios::beg);
    fileBytes.assign(static_cast<std::size_t>(size), 0);
    if (size > 0 && !in.read(reinterpret_cast<char*>(fileBytes.data()), size)) {
        *error = "cannot read the file";
        return nullptr;
    }
    if (size == 0) {
        *error = "empty file";
        return nullptr;
    }
    useMemoryFile(fileBytes.data(), static_cast<std::int32_t>(size));
    Song* song = createSong("module", error);
    setMemoryFileSource(nullptr, 0);
    fileBytes.clear();
    fileBytes.shrink_to_fit();
    return song;
}

std::string describe(const Song& song) {
    std::ostringstream o;
    o << "channels       " << song.channelCount << "\n";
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
        for (std::size_t c = 0; c < cells && pattern.cells; ++c) {
            const Cell& cell = pattern.cells[c];
            if (cell.effect != 0 || cell.param != 0) effects.insert(cell.effect);
        }
    }
    o << "instruments    " << song.instrumentCount << "\n";
    for (int n = 0; n < song.instrumentCount; ++n) {
        const Instrument& ins = song.instruments[n];
        o << "  " << n + 1 << ": " << ins.sampleCount << " sample" << (ins.sampleCount == 1 ? "" : "s");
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
        o << (first ? "" : ", ") << effectName(e);
        first = false;
    }
    o << "\n";
    return o.str();
}

void trackPass(Song* song) {
    pass.visited.assign(static_cast<std::size_t>(256) * kMaxRows, false);
    pass.framesMixed = 0;
    pass.endFrame = -1;
    song->tickProc = passTick;
}

std::int64_t passEndFrame() { return pass.endFrame.load(); }

bool renderWav(Song* song, const std::string& path, const RenderOptions& options, std::string* error,
               std::uint64_t* framesWritten) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        *error = std::string("cannot write: ") + std::strerror(errno);
        return false;
    }
    WavSink sink{file};
    writeWavHeader(file, 0);
    waveDeviceUseVirtual(true);
    if (!openOutput(44100)) {
        std::fclose(file);
        *error = "cannot open the audio output";
        return false;
    }
    trackPass(song);
    virtualWaveSetSink(writeSink, &sink);
    startPlayback(song);
    const std::uint64_t cap = static_cast<std::uint64_t>(kMaxPassSeconds) * 44100;
    const bool fixed = options.seconds >= 0;
    const std::uint64_t wanted = fixed ? std::min<std::uint64_t>(static_cast<std::uint64_t>(std::llround(options.seconds * 44100)), cap) : cap;
    const auto block = static_cast<std::uint64_t>(audioOutput.blockLength);
    std::uint64_t played = 0;
    std::uint64_t lastDrawn = 0;
    while (!sink.failed) {
        std::uint64_t target = wanted;
        if (!fixed && passEndFrame() >= 0) target = std::min<std::uint64_t>(target, static_cast<std::uint64_t>(passEndFrame()));
        if (played >= target) break;
        const std::uint64_t step = std::min(block, target - played);
        virtualWaveAdvance(static_cast<std::uint32_t>(step));
        feederPass();
        played += step;
        if (options.progress && played - lastDrawn >= 44100) {
            drawProgress(played, target, fixed || passEndFrame() >= 0);
            lastDrawn = played;
        }
    }
    if (options.progress) {
        drawProgress(played, played, true);
        std::fputc('\n', stderr);
    }
    virtualWaveSetSink(nullptr, nullptr);
    stopPlayback(song);
    closeOutput();
    waveDeviceUseVirtual(false);
    const bool written = !sink.failed && writeWavHeader(file, sink.frames);
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        *error = std::string("cannot write: ") + std::strerror(errno);
        return false;
    }
    if (framesWritten) *framesWritten = sink.frames;
    return true;
}

}  // namespace vandrix::xm
