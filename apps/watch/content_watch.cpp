// The live demo's content watch: polling the sources, rebuilding a piece with its tool's code,
// swapping it into the playing demo, and the notes of mistakes on the screen.
#include "content_watch.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "build_song.h"
#include "caption_source.h"
#include "cp1250.h"
#include "data/captions.h"
#include "data/glyphs.h"
#include "data/masks.h"
#include "data/pictures.h"
#include "data/scene_image.h"
#include "data/song_module.h"
#include "mask_shapes.h"
#include "music/output.h"
#include "picture_source.h"
#include "scene/link.h"
#include "scene/loader.h"
#include "scene/windows.h"
#include "scene/writer.h"
#include "script.h"
#include "shell/frame.h"
#include "source_events.h"

namespace vandrix::data {
extern const unsigned char contentList[];  // src/data/content.txt
extern const std::size_t contentListSize;
}  // namespace vandrix::data

namespace vandrix {

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

// Each piece's source in the content folder, as the content list the build made the pieces from
// (src/data/content.txt) gives it: lines of a kind and a source, '#' starting a comment; the
// masks 1, 2 and 3 in their order. The build has checked that it names every piece.
const std::string& sourceName(ContentPiece piece) {
    static const std::array<std::string, contentPieceCount> names = [] {
        std::array<std::string, contentPieceCount> found;
        std::istringstream list(std::string(reinterpret_cast<const char*>(data::contentList), data::contentListSize));
        int masks = 0;
        for (std::string line; std::getline(list, line);) {
            std::istringstream words(line.substr(0, line.find('#')));
            std::string kind, source;
            if (!(words >> kind >> source)) continue;
            int at = -1;
            if (kind == "scene") at = static_cast<int>(ContentPiece::scene);
            if (kind == "song") at = static_cast<int>(ContentPiece::song);
            if (kind == "captions") at = static_cast<int>(ContentPiece::captions);
            if (kind == "pictures") at = static_cast<int>(ContentPiece::pictures);
            if (kind == "mask" && masks < 3) at = static_cast<int>(ContentPiece::mask1) + masks++;
            if (at >= 0) found[static_cast<std::size_t>(at)] = source;
        }
        return found;
    }();
    return names[static_cast<std::size_t>(piece)];
}

constexpr auto pollInterval = std::chrono::milliseconds(25);
// With the kernel's notification of changes, the sources are still looked at this often, for the
// change it cannot see (a source reached through a link into another folder).
constexpr auto notifiedPollInterval = std::chrono::seconds(1);
constexpr auto settleTime = std::chrono::milliseconds(100);

double millisecondsBetween(Steady::time_point from, Steady::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// ---- The sources ----

// What the file system says of a source: a new time or size means it was saved again.
struct SourceStamp {
    bool present = false;
    fs::file_time_type time{};
    std::uintmax_t size = 0;
    bool operator==(const SourceStamp&) const = default;
};

SourceStamp stampOf(const std::string& path) {
    SourceStamp stamp;
    std::error_code error;
    stamp.time = fs::last_write_time(path, error);
    if (error) return SourceStamp{};
    stamp.size = fs::file_size(path, error);
    if (error) return SourceStamp{};
    stamp.present = true;
    return stamp;
}

// Why a source that is there cannot be read as a file: a directory, a FIFO (never opened: the open
// would wait for a writer), another kind of file, a loop of symbolic links, or the system's reason
// (no permission). Empty when it can be read, and when it is missing (an editor between its
// delete and its rename).
std::string sourceProblem(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) return {};
    if (error) return error.value() == ELOOP ? "is a loop of symbolic links" : error.message();
    switch (status.type()) {
        case fs::file_type::regular: break;
        case fs::file_type::directory: return "is a directory, not a file";
        case fs::file_type::fifo: return "is a FIFO, not a file";
        default: return "is not a regular file";
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return errno == ENOENT ? std::string() : std::string(std::strerror(errno));
    std::fclose(file);
    return {};
}

bool readText(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

struct Source {
    ContentPiece piece = ContentPiece::scene;
    std::string path;
    std::string name;        // the file name alone, for the timing lines
    SourceStamp built;       // the stamp of the text last built (whether it was good or not)
    bool looked = false;     // built once since the demo started
    SourceStamp failing;     // a save that failed to build, and since when
    Steady::time_point failingSince{};
    std::string error;       // the mistake of that text; empty when it was good
};

// ---- The watch ----

struct Watch {
    Source sources[contentPieceCount];
    // What the demo shows now: the last good build of each piece (the embedded content until a
    // source builds to something else).
    std::vector<std::uint8_t> scene, sceneWindows, song, captions, pictures, masks;
    std::string note;  // the mistakes as drawn, in Windows-1250
    SourceEvents events;  // the kernel's word of changes in the sources' folders, where it has one
    Steady::time_point nextPoll{};
    // A swap whose first frame has yet to be shown, and its timing.
    bool timing = false;
    std::string timedName;
    fs::file_time_type saved{};
    double noticed = 0.0;  // milliseconds from the save to the look that found it
    Steady::time_point found{}, rebuilt{}, swapped{};
    // A new song is heard once the device has moved into the block where it takes up (outputBlock
    // reaches soundBlock); the frame drawn after that is the first on its clock.
    bool awaitingSound = false;
    bool sounded = false;
    std::uint64_t soundBlock = 0;
    Steady::time_point heard{};
};

std::vector<std::uint8_t> bytesOf(const unsigned char* data, std::size_t size) { return {data, data + size}; }

// Takes up the song in `bytes` at the demo time it is at, with the sound going on and a pause kept.
// False, with the music as it was, when the song does not play.
bool swapSong(Watch* watch, DemoState* state, std::vector<std::uint8_t> bytes) {
    if (swapDemoSong(state, bytes.data(), static_cast<std::int32_t>(bytes.size()))) {
        watch->song = std::move(bytes);
        return true;
    }
    // The old song plays on: the new one did not load.
    if (audioOutput.song) return false;
    // No song plays (the last one never started): the music starts on the new one at the demo time.
    const float t = demoTime(state);
    const bool paused = outputPaused();
    musicStop();
    const bool started = musicStartWith(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    if (started) {
        watch->song = std::move(bytes);
    } else {
        musicStop();
        musicStartWith(watch->song.data(), static_cast<std::int32_t>(watch->song.size()));
    }
    if (paused) pauseOutput(true);
    startDemoClock(state);
    seekDemo(state, t);
    return started;
}

// Puts a good build of a source's piece into the demo. False, with the reason in *error, when the
// piece could not be taken after all.
bool swapIn(Watch* watch, DemoState* state, ContentPiece piece, std::vector<std::uint8_t> bytes,
            std::vector<std::uint8_t> windows, std::string* error) {
    switch (piece) {
        case ContentPiece::scene: {
            Scene scene{};
            std::string reason;
            if (!readSceneImage(bytes.data(), bytes.size(), &scene, &reason) ||
                !readObjectWindows(windows.data(), windows.size(), &scene)) {
                freeScene(&scene);
                *error = "the scene image does not read back: " + (reason.empty() ? "its object windows" : reason);
                return false;
            }
            replaceDemoScene(state, scene);
            watch->scene = std::move(bytes);
            watch->sceneWindows = std::move(windows);
            return true;
        }
        case ContentPiece::song:
            if (swapSong(watch, state, std::move(bytes))) return true;
            *error = "the song it makes does not play";
            return false;
        case ContentPiece::captions: {
            Caption table[captionCount];
            if (!readCaptionFile(bytes.data(), bytes.size(), table)) {
                *error = "the caption file it makes does not read back";
                return false;
            }
            watch->captions = std::move(bytes);
            useCaptionFile(watch->captions.data(), watch->captions.size());
            return true;
        }
        case ContentPiece::pictures:
            if (!usePictureFile(bytes.data(), bytes.size())) {
                *error = "the picture file it makes does not read back";
                return false;
            }
            watch->pictures = std::move(bytes);
            return true;
        case ContentPiece::mask1:
        case ContentPiece::mask2:
        case ContentPiece::mask3: {
            const std::size_t at = static_cast<std::size_t>(piece) - static_cast<std::size_t>(ContentPiece::mask1);
            if (bytes.size() != pictureMaskFileSize) {
                *error = "the mask file has the wrong size";
                return false;
            }
            std::copy(bytes.begin(), bytes.end(), watch->masks.begin() + static_cast<std::ptrdiff_t>(at * pictureMaskFileSize));
            usePictureMaskFiles(watch->masks.data());
            remakeDemoPictures(state);
            return true;
        }
    }
    return false;
}

const std::vector<std::uint8_t>& currentBytes(const Watch* watch, ContentPiece piece) {
    switch (piece) {
        case ContentPiece::scene: return watch->scene;
        case ContentPiece::song: return watch->song;
        case ContentPiece::captions: return watch->captions;
        case ContentPiece::pictures: return watch->pictures;
        default: return watch->masks;
    }
}

bool showsAlready(const Watch* watch, ContentPiece piece, const ContentBuild& build) {
    const std::vector<std::uint8_t>& bytes = build.bytes;
    const std::vector<std::uint8_t>& now = currentBytes(watch, piece);
    if (piece == ContentPiece::scene) return now == bytes && watch->sceneWindows == build.windows;
    if (piece < ContentPiece::mask1) return now == bytes;
    const std::size_t at = static_cast<std::size_t>(piece) - static_cast<std::size_t>(ContentPiece::mask1);
    return bytes.size() == pictureMaskFileSize &&
           std::equal(bytes.begin(), bytes.end(), now.begin() + static_cast<std::ptrdiff_t>(at * pictureMaskFileSize));
}

void updateNote(Watch* watch, DemoState* state) {
    std::string all;
    for (const Source& s : watch->sources) {
        if (s.error.empty()) continue;
        if (!all.empty()) all += '\n';
        all += s.error;
    }
    watch->note = noteText(all);
    state->note = watch->note.empty() ? nullptr : watch->note.c_str();
}

// True once the same doubtful look at a source (a save that fails to build, or one that may be
// half-written) has stood for settleTime; until then the source is looked at again.
bool settled(Source* source, const SourceStamp& stamp, Steady::time_point now) {
    if (!(stamp == source->failing)) {
        source->failing = stamp;
        source->failingSince = now;
    }
    return now - source->failingSince >= settleTime;
}

// Shows a source's mistake (or that it has none any more) on standard error and over the frame.
void report(Watch* watch, DemoState* state, Source* source, const std::string& error) {
    if (error == source->error) return;
    if (!error.empty()) {
        std::fprintf(stderr, "%s\nvandrix: %s has a mistake; the demo keeps what it last built\n",
                     terminalText(error).c_str(), terminalText(source->name).c_str());
    } else {
        std::fprintf(stderr, "vandrix: %s builds again\n", terminalText(source->name).c_str());
    }
    source->error = error;
    updateNote(watch, state);
}

// Looks at one source; when it was saved since it was last built, builds it and swaps it in.
// False while it must be looked at again soon: unreadable, missing, caught half-written, or a
// mistake that may yet be finished.
bool look(Watch* watch, DemoState* state, Source* source) {
    // A source that cannot be read is said once, on standard error and on the screen; once it
    // can be read again it is read afresh, and its build says whether it is good.
    if (const std::string problem = sourceProblem(source->path); !problem.empty()) {
        const std::string error = source->path + ": " + problem;
        if (error != source->error) {
            std::fprintf(stderr, "%s\nvandrix: %s cannot be read; the demo keeps what it last built\n",
                         terminalText(error).c_str(), terminalText(source->name).c_str());
            source->error = error;
            updateNote(watch, state);
        }
        source->built = SourceStamp{};
        source->failing = SourceStamp{};
        return false;
    }
    const SourceStamp before = stampOf(source->path);
    if (before == source->built) return true;
    const auto found = Steady::now();
    if (!before.present) {
        // Missing for a moment (an editor between its delete and its rename) is looked at again;
        // missing for good is a mistake.
        if (!settled(source, before, found)) return false;
        source->built = before;
        report(watch, state, source, source->path + ": is missing (deleted or renamed)");
        return true;
    }
    const double noticed = std::chrono::duration<double, std::milli>(fs::file_time_type::clock::now() - before.time).count();
    std::string text;
    if (!readText(source->path, &text)) return false;
    // Written to while it was read: the text may be half of it. The next look reads it whole.
    if (!(stampOf(source->path) == before)) return false;

    ContentBuild build = buildContent(source->piece, text, source->path);
    const auto rebuilt = Steady::now();
    // A copy or an editor writing in place may have truncated the file and not yet written it all
    // when it was read whole: a save that fails, is empty or ends inside a line counts once it has
    // stood for a while.
    const bool doubtful = !build.error.empty() || text.empty() || text.back() != '\n';
    if (doubtful && source->looked && !settled(source, before, found)) return false;
    source->built = before;
    const bool first = !source->looked;
    source->looked = true;
    std::string error = build.error;
    const bool changed = error.empty() && !showsAlready(watch, source->piece, build);
    if (changed && !swapIn(watch, state, source->piece, std::move(build.bytes), std::move(build.windows), &error)) {
        error = source->path + ": " + error;
    }
    report(watch, state, source, error);
    if (!changed || !error.empty()) return true;
    // At the start the sources are built once: one that is not what the program embeds (a copy
    // worked on, or a source changed since the build) is shown as it is, and that is no edit.
    if (first) {
        std::fprintf(stderr, "vandrix: %s is not what this program was built from; playing it as it is\n",
                     terminalText(source->path).c_str());
        return true;
    }
    watch->timing = true;
    watch->timedName = source->name;
    watch->saved = before.time;
    watch->noticed = noticed;
    watch->found = found;
    watch->rebuilt = rebuilt;
    watch->swapped = Steady::now();
    watch->sounded = source->piece == ContentPiece::song && audioOutput.song && !outputPaused();
    watch->awaitingSound = watch->sounded;
    watch->soundBlock = outputBlock() + 1;
    return true;
}

// Before every frame: reports the swap the last frame showed, and looks at the sources.
void beforeFrame(DemoState* state, void* user) {
    auto* watch = static_cast<Watch*>(user);
    const auto now = Steady::now();
    if (watch->timing && watch->awaitingSound && outputBlock() >= watch->soundBlock) {
        watch->awaitingSound = false;
        watch->heard = now;
    } else if (watch->timing && !watch->awaitingSound) {
        watch->timing = false;
        const double total = std::chrono::duration<double, std::milli>(fs::file_time_type::clock::now() - watch->saved).count();
        char heard[64] = "";
        if (watch->sounded) {
            std::snprintf(heard, sizeof heard, ", heard after %.0f ms",
                          total - millisecondsBetween(watch->heard, now));
        }
        std::fprintf(stderr,
                     "vandrix: reloaded %s in %.0f ms from the save to the %s (noticed after %.0f ms, rebuilt in "
                     "%.1f ms, swapped in %.1f ms%s, drawn in %.1f ms)\n",
                     watch->timedName.c_str(), total, watch->sounded ? "sound and the screen" : "screen",
                     watch->noticed, millisecondsBetween(watch->found, watch->rebuilt),
                     millisecondsBetween(watch->rebuilt, watch->swapped), heard,
                     millisecondsBetween(watch->sounded ? watch->heard : watch->swapped, now));
    }
    // The sources are looked at as soon as the kernel tells of a change in their folders, and
    // otherwise at the next poll: every pollInterval without the notification and while a save
    // is still settling, every notifiedPollInterval with it.
    const bool told = sourceEventsTake(&watch->events);
    if (!told && now < watch->nextPoll) return;
    bool settled = true;
    for (Source& source : watch->sources) settled = look(watch, state, &source) && settled;
    watch->nextPoll = now + (settled && sourceEventsActive(&watch->events)
                                 ? std::chrono::duration_cast<Steady::duration>(notifiedPollInterval)
                                 : std::chrono::duration_cast<Steady::duration>(pollInterval));
}

// The pen advances of the 16-pixel caption glyphs, codes 0 to 255 (0 where there is no glyph).
struct Advances {
    int pixels[256] = {};
    Advances() {
        data::forEachCaptionGlyph(data::captionGlyphs, data::captionGlyphsSize, [&](const data::CaptionGlyph& g) {
            if (g.code >= 0 && g.code < 256) pixels[g.code] = g.advance;
        });
    }
};

int widthOf(const Advances& advances, const std::string& text) {
    int width = 0;
    for (const char c : text) width += advances.pixels[static_cast<unsigned char>(c)];
    return width;
}

// One line's Windows-1250 bytes: what the code page lacks (or malformed UTF-8) becomes '?', and
// control characters a space.
std::string toCaptionBytes(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 1;
        std::string bytes, error;
        if (i + length <= utf8.size() && utf8ToCp1250(std::string_view(utf8).substr(i, length), bytes, error) &&
            bytes.size() == 1) {
            const auto b = static_cast<unsigned char>(bytes[0]);
            out += b < 32 ? ' ' : bytes[0];
        } else {
            out += '?';
        }
        i += length;
    }
    return out;
}

}  // namespace

std::string builtContentFolder() { return VANDRIX_CONTENT_FOLDER; }

std::string contentSourcePath(const std::string& folder, ContentPiece piece) {
    return (fs::path(folder) / sourceName(piece)).string();
}

std::string unreadableContentSource(const std::string& folder) {
    for (int i = 0; i < contentPieceCount; ++i) {
        const std::string path = contentSourcePath(folder, static_cast<ContentPiece>(i));
        std::error_code error;
        std::string text;
        if (!fs::is_regular_file(path, error) || !readText(path, &text)) return path;
    }
    return {};
}

std::string terminalText(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    auto escape = [&](unsigned char byte) {
        out += "\\x";
        out += hex[byte >> 4];
        out += hex[byte & 15];
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            if ((lead < 0x20 && lead != '\n' && lead != '\t') || lead == 0x7f) {
                escape(lead);
            } else {
                out += static_cast<char>(lead);
            }
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence (no overlong form, no surrogate, nothing past U+10FFFF) and
        // not a C1 control passes as it is.
        const std::size_t length = lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3
                                 : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
        bool wellFormed = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; wellFormed && k < length; ++k)
            wellFormed = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
        if (wellFormed) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second >= 0xa0) || (lead == 0xf0 && second < 0x90) ||
                (lead == 0xf4 && second >= 0x90) || (lead == 0xc2 && second < 0xa0))
                wellFormed = false;
        }
        if (!wellFormed) {
            escape(lead);
            ++i;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

ContentBuild buildContent(ContentPiece piece, const std::string& text, const std::string& name) {
    ContentBuild build;
    // An empty file builds to nothing whatever the piece: no picture, no captions.
    if (text.empty()) {
        build.error = name + ": the file is empty";
        return build;
    }
    switch (piece) {
        case ContentPiece::scene: {
            scenegen::ScriptResult result = scenegen::buildSceneFromText(text, name);
            if (result.error.empty()) {
                build.bytes = writeScene(result.scene);
                build.windows = writeObjectWindows(result.scene);
            }
            build.error = result.error;
            freeScene(&result.scene);
            break;
        }
        case ContentPiece::song:
            build.bytes = songtool::songFileFromText(text, name, build.error);
            break;
        case ContentPiece::captions: {
            std::string bytes;
            std::vector<std::string> errors;
            // Held to the glyphs the program draws with, as the build holds the embedded captions.
            static const GlyphAdvances advances = [] {
                GlyphAdvances a;
                glyphAdvancesOf(data::captionGlyphs, data::captionGlyphsSize, &a);
                return a;
            }();
            if (buildCaptions(text, name, &advances, bytes, errors)) build.bytes.assign(bytes.begin(), bytes.end());
            for (const std::string& e : errors) build.error += (build.error.empty() ? "" : "\n") + e;
            break;
        }
        case ContentPiece::pictures: {
            std::string bytes;
            std::vector<std::string> errors;
            if (buildPictures(text, name, bytes, errors)) build.bytes.assign(bytes.begin(), bytes.end());
            for (const std::string& e : errors) build.error += (build.error.empty() ? "" : "\n") + e;
            break;
        }
        case ContentPiece::mask1:
        case ContentPiece::mask2:
        case ContentPiece::mask3: {
            std::vector<std::string> errors;
            const int index = static_cast<int>(piece) - static_cast<int>(ContentPiece::mask1);
            build.bytes = maskFileFromText(text, name, index, errors);
            for (const std::string& e : errors) build.error += (build.error.empty() ? "" : "\n") + e;
            break;
        }
    }
    if (!build.error.empty()) build.bytes.clear();
    if (build.error.empty() && build.bytes.empty()) build.error = name + ": builds to nothing";
    return build;
}

std::string noteText(const std::string& utf8) {
    static const Advances advances;
    const std::size_t limit = static_cast<std::size_t>(noteLineLimit);
    const int space = advances.pixels[static_cast<unsigned char>(' ')];
    std::vector<std::string> lines;
    // Greedy: as many words as fit; a word wider than a line is cut where the line is full. Each
    // character is measured once, and the wrapping stops at the first line past the limit, so a
    // message of any length costs no more than the lines it shows.
    std::string line;
    int lineWidth = 0;
    auto endLine = [&] {
        lines.push_back(line);
        line.clear();
        lineWidth = 0;
        return lines.size() > limit;
    };
    bool full = false;
    for (std::size_t start = 0; start <= utf8.size() && !full;) {
        std::size_t end = utf8.find('\n', start);
        if (end == std::string::npos) end = utf8.size();
        // No more of a line is converted than more lines than are shown can hold (a glyph is a
        // pixel wide at least, a character at most four bytes): the rest could not be shown.
        const std::size_t most = 4 * (limit + 1) * static_cast<std::size_t>(noteLineWidth);
        const std::string text = toCaptionBytes(utf8.substr(start, std::min(end - start, most)));
        start = end + 1;
        for (std::size_t i = 0; i < text.size() && !full;) {
            std::size_t wordEnd = text.find(' ', i);
            if (wordEnd == std::string::npos) wordEnd = text.size();
            int wordWidth = 0;
            for (std::size_t k = i; k < wordEnd; ++k) wordWidth += advances.pixels[static_cast<unsigned char>(text[k])];
            if (!line.empty() && lineWidth + space + wordWidth <= noteLineWidth) {
                line += ' ';
                line.append(text, i, wordEnd - i);
                lineWidth += space + wordWidth;
            } else if (wordWidth <= noteLineWidth) {
                if (!line.empty() && endLine()) break;
                line.assign(text, i, wordEnd - i);
                lineWidth = wordWidth;
            } else {
                if (!line.empty() && endLine()) break;
                for (std::size_t k = i; k < wordEnd; ++k) {
                    const int w = advances.pixels[static_cast<unsigned char>(text[k])];
                    if (!line.empty() && lineWidth + w > noteLineWidth && (full = endLine())) break;
                    line += text[k];
                    lineWidth += w;
                }
            }
            i = wordEnd + 1;
        }
        if (!full && !line.empty()) full = endLine();
    }
    if (lines.size() > limit) {
        lines.resize(limit);
        std::string& last = lines.back();
        int width = widthOf(advances, last);
        const int dots = widthOf(advances, "...");
        while (!last.empty() && width + dots > noteLineWidth) {
            width -= advances.pixels[static_cast<unsigned char>(last.back())];
            last.pop_back();
        }
        last += "...";
    }
    std::string note;
    for (const std::string& l : lines) {
        if (!note.empty()) note += '\n';
        note += l;
    }
    return note;
}

bool runWatchedDemo(DemoOptions options, const std::string& folder) {
    static Watch watch;
    watch = Watch{};
    for (int i = 0; i < contentPieceCount; ++i) {
        Source& s = watch.sources[i];
        s.piece = static_cast<ContentPiece>(i);
        s.path = contentSourcePath(folder, s.piece);
        s.name = fs::path(s.path).filename().string();
    }
    watch.scene = bytesOf(data::sceneImage, data::sceneImageSize);
    watch.sceneWindows = bytesOf(data::sceneWindows, data::sceneWindowsSize);
    watch.song = bytesOf(data::songModule, data::songModuleSize);
    watch.captions = bytesOf(data::captionFile, data::captionFileSize);
    watch.pictures = bytesOf(data::pictureTableFile, data::pictureTableFileSize);
    watch.masks = bytesOf(data::pictureMaskFiles, data::pictureMaskFilesSize);
    std::vector<std::string> paths;
    for (const Source& s : watch.sources) paths.push_back(s.path);
    sourceEventsOpen(&watch.events, paths);
    options.beforeFrame = beforeFrame;
    options.user = &watch;
    const bool shown = runDemo(options);
    sourceEventsClose(&watch.events);
    useCaptionFile(nullptr, 0);
    usePictureFile(nullptr, 0);
    usePictureMaskFiles(nullptr);
    return shown;
}

}  // namespace vandrix
