/*
 * Parses the song score text into a Score. The text is line-based: top-level keywords (title,
 * channels, speed, bpm, frequencies, instrument, track, pattern, order), with instrument, track,
 * pattern and order blocks going on over the indented lines below them. Parser::run walks the
 * lines from readSourceLines and sends each keyword to its parser; a block parser moves the shared
 * index past its indented lines and then back one, so run's own increment lands on the next
 * top-level line. Names are looked up when met, so instruments come before the tracks that use
 * them, tracks before patterns and patterns before the order list. Each error writes "name:line:
 * what" and stops the parse.
 */
#include "score.h"

#include "music/effects.h"
#include "source_lines.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>

namespace vandrix::songtool {
namespace {

using Line = SourceLine;

// Succeeds only when strtol consumes the whole text, so "12x" fails. The empty check matters
// because strtol on "" would leave end at the terminator and pass.
bool toInt(const std::string& s, int& v, int base = 10) {
    if (s.empty()) return false;
    char* end = nullptr;
    long r = std::strtol(s.c_str(), &end, base);
    if (*end != '\0') return false;
    v = static_cast<int>(r);
    return true;
}

// Same whole-text rule as toInt, for section times and synth settings.
bool toDouble(const std::string& s, double& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return *end == '\0';
}

// "C4", "C#4", "Db4" → 1 … 96 (C0 is 1); 0 when the text is not a note name.
int parseNote(const std::string& s) {
    // Semitones above C for each letter, indexed by the letter minus 'A'. Examples: "C0" gives 1,
    // "C#4" gives 4*12+1+1 = 50, "B7" gives 96, and "Cb0" gives 0 and is refused. Only one octave
    // digit is read, and letters must be capital A to G.
    static const int semitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (s.size() < 2 || s.size() > 3 || s[0] < 'A' || s[0] > 'G') return 0;
    int n = semitone[s[0] - 'A'];
    std::size_t i = 1;
    if (s.size() == 3) {
        if (s[1] == '#') n += 1;
        else if (s[1] == 'b') n -= 1;
        else return 0;
        i = 2;
    }
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return 0;
    int note = (s[i] - '0') * 12 + n + 1;
    return note >= 1 && note <= 96 ? note : 0;
}

// A track's rows after repeats are expanded, copied into patterns by reference.
struct Track {
    std::vector<ScoreCell> rows;
};

// Holds the output score and error text by reference; the maps resolve instrument names to 0-based
// indices, track names to their rows and pattern names to indices.
struct Parser {
    Score& score;
    std::string& error;
    std::string name;
    std::map<std::string, int> instrumentIndex;
    std::map<std::string, Track> tracks;
    std::map<std::string, int> patternIndex;

    // Always returns false, so callers can write "return fail(...)".
    bool fail(int line, const std::string& what) {
        error = name + ":" + std::to_string(line) + ": " + what;
        return false;
    }

    // Reads the words after venv or penv: "tick:value" points with rising ticks, "sustain=N" and
    // "loop=A-B" as point indices. Indices are checked after all words, so they may come before
    // the points; "venv 0:64 10:32 40:0 sustain=1" gives 3 points with sustain on point 1.
    bool parseEnvelope(const Line& l, Envelope& env) {
        for (std::size_t i = 1; i < l.words.size(); ++i) {
            const std::string& w = l.words[i];
            auto colon = w.find(':');
            auto eq = w.find('=');
            if (eq != std::string::npos) {
                std::string key = w.substr(0, eq), val = w.substr(eq + 1);
                if (key == "sustain") {
                    if (!toInt(val, env.sustain)) return fail(l.number, "bad sustain point");
                } else if (key == "loop") {
                    auto dash = val.find('-');
                    if (dash == std::string::npos || !toInt(val.substr(0, dash), env.loopStart) ||
                        !toInt(val.substr(dash + 1), env.loopEnd)) {
                        return fail(l.number, "loop wants first-last point indices");
                    }
                } else {
                    return fail(l.number, "unknown envelope setting '" + clipQuoted(key) + "'");
                }
            } else if (colon != std::string::npos) {
                EnvelopePoint p;
                if (!toInt(w.substr(0, colon), p.tick) || !toInt(w.substr(colon + 1), p.value) || p.value < 0 ||
                    p.value > 64 || p.tick < 0 || p.tick > 65535) {
                    return fail(l.number, "bad envelope point '" + clipQuoted(w) + "'");
                }
                if (!env.points.empty() && p.tick <= env.points.back().tick) {
                    return fail(l.number, "envelope ticks must rise");
                }
                env.points.push_back(p);
            } else {
                return fail(l.number, "bad envelope word '" + clipQuoted(w) + "'");
            }
        }
        int n = static_cast<int>(env.points.size());
        // Counts of 2 to 12 points are accepted.
        if (n < 2 || n > 12) return fail(l.number, "an envelope has 2 to 12 points");
        // With 3 points, "loop=1-3" fails here, as does "loop=2-1".
        if (env.sustain >= n || env.loopStart >= n || env.loopEnd >= n || env.loopStart > env.loopEnd) {
            return fail(l.number, "envelope point index out of range");
        }
        return true;
    }

    // Reads an instrument header and its indented settings, then synthesises the sample once the
    // whole block is read, so a relnote line after the synth line still reaches synthesise.
    bool parseInstrument(const std::vector<Line>& lines, std::size_t& i) {
        const Line& head = lines[i];
        if (head.words.size() != 2) return fail(head.number, "instrument wants a name");
        ScoreInstrument ins;
        ins.name = head.words[1];
        if (instrumentIndex.count(ins.name)) return fail(head.number, "instrument '" + clipQuoted(ins.name) + "' twice");
        std::string kind;
        SynthParams params;
        // Used only when hasLoopOverride is set.
        LoopKind loopOverride = LoopKind::forward;
        bool hasLoopOverride = false;
        int synthLine = head.number;
        for (++i; i < lines.size() && lines[i].indented; ++i) {
            const Line& l = lines[i];
            const std::string& key = l.words[0];
            // Takes exactly one whole number in [lo, hi] into v.
            auto one = [&](int& v, int lo, int hi) {
                if (l.words.size() != 2 || !toInt(l.words[1], v) || v < lo || v > hi) {
                    return fail(l.number, key + " wants a number from " + std::to_string(lo) + " to " +
                                              std::to_string(hi));
                }
                return true;
            };
            if (key == "synth") {
                if (l.words.size() < 2) return fail(l.number, "synth wants a generator");
                // A later synth line replaces the generator, but its key=value settings add to
                // those already in params.
                kind = l.words[1];
                synthLine = l.number;
                for (std::size_t k = 2; k < l.words.size(); ++k) {
                    const std::string& w = l.words[k];
                    auto eq = w.find('=');
                    if (eq == std::string::npos) return fail(l.number, "synth settings are key=value");
                    std::string name = w.substr(0, eq), val = w.substr(eq + 1);
                    if (name == "loop") {
                        hasLoopOverride = true;
                        if (val == "none") loopOverride = LoopKind::none;
                        else if (val == "forward") loopOverride = LoopKind::forward;
                        else if (val == "pingpong") loopOverride = LoopKind::pingPong;
                        else return fail(l.number, "loop is none, forward or pingpong");
                        continue;
                    }
                    double d;
                    if (!toDouble(val, d)) return fail(l.number, "bad number in '" + clipQuoted(w) + "'");
                    params[name] = d;
                }
            } else if (key == "volume") {
                if (!one(ins.volume, 0, 64)) return false;
            } else if (key == "panning") {
                if (!one(ins.panning, 0, 255)) return false;
            } else if (key == "finetune") {
                if (!one(ins.finetune, -128, 127)) return false;
            } else if (key == "relnote") {
                if (!one(ins.relativeNote, -96, 95)) return false;
            } else if (key == "fadeout") {
                if (!one(ins.fadeout, 0, 32767)) return false;
            } else if (key == "venv") {
                if (!parseEnvelope(l, ins.volumeEnvelope)) return false;
            } else if (key == "penv") {
                if (!parseEnvelope(l, ins.panningEnvelope)) return false;
            } else if (key == "autovib") {
                for (std::size_t k = 1; k < l.words.size(); ++k) {
                    const std::string& w = l.words[k];
                    auto eq = w.find('=');
                    int v = 0;
                    // Every value must lie in 0 to 255; type, depth and rate then have smaller
                    // limits of 3, 15 and 63, and a value over them or an unknown key gives the
                    // same error.
                    if (eq == std::string::npos || !toInt(w.substr(eq + 1), v) || v < 0 || v > 255) {
                        return fail(l.number, "autovib settings are key=number");
                    }
                    std::string name = w.substr(0, eq);
                    if (name == "type" && v <= 3) ins.vibratoType = v;
                    else if (name == "sweep") ins.vibratoSweep = v;
                    else if (name == "depth" && v <= 15) ins.vibratoDepth = v;
                    else if (name == "rate" && v <= 63) ins.vibratoRate = v;
                    else return fail(l.number, "bad autovib setting '" + clipQuoted(w) + "'");
                }
            } else {
                return fail(l.number, "unknown instrument setting '" + clipQuoted(key) + "'");
            }
        }
        if (kind.empty()) return fail(head.number, "instrument '" + clipQuoted(ins.name) + "' has no synth line");
        std::string why;
        if (!synthesise(kind, params, ins.relativeNote, ins.sample, why)) return fail(synthLine, why);
        // "loop=none" always clears the loop; forward or pingpong only changes the kind of a loop
        // the generator made, keeping its start and length.
        if (hasLoopOverride) {
            if (loopOverride == LoopKind::none) {
                ins.sample.loop = LoopKind::none;
                ins.sample.loopStart = 0;
                ins.sample.loopLength = 0;
            } else if (ins.sample.loop != LoopKind::none) {
                ins.sample.loop = loopOverride;
            } else {
                return fail(synthLine, "generator '" + clipQuoted(kind) + "' makes no loop to change");
            }
        }
        instrumentIndex[ins.name] = static_cast<int>(score.instruments.size());
        score.instruments.push_back(std::move(ins));
        // Steps back onto the last block line so run's increment reaches the next top-level line.
        --i;
        return true;
    }

    // Reads one cell as colon-separated fields in any order, where "." or an empty field is
    // skipped and a later field overrides an earlier one. Example: "C4:v32:!F06" gives note 49,
    // volume byte 0x30, the effect for 'F' and param 6.
    bool parseCell(int line, const std::string& text, int defaultInstrument, ScoreCell& cell) {
        cell = ScoreCell{};
        bool instrumentGiven = false;
        std::size_t start = 0;
        // After the last field start becomes size+1, so text ending in ':' still visits and skips
        // its trailing empty field.
        while (start <= text.size()) {
            auto end = text.find(':', start);
            std::string f = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            start = end == std::string::npos ? text.size() + 1 : end + 1;
            if (f.empty() || f == ".") continue;
            if (f == "off") {
                // 97 is this score's key-off value; buildSong maps it to the library's key-off
                // note.
                cell.note = 97;
            } else if (int n = parseNote(f); n != 0) {
                cell.note = static_cast<std::uint8_t>(n);
            } else if (f[0] == '@') {
                instrumentGiven = true;
                // "@-" counts as an instrument given, so the track's default is not applied and
                // the cell keeps instrument 0.
                if (f == "@-") continue;
                auto it = instrumentIndex.find(f.substr(1));
                if (it == instrumentIndex.end()) return fail(line, "unknown instrument '" + clipQuoted(f) + "'");
                // Cell instrument numbers are 1-based; 0 means none.
                cell.instrument = static_cast<std::uint8_t>(it->second + 1);
            } else if (f[0] == 'v') {
                int v;
                if (!toInt(f.substr(1), v) || v < 0 || v > 64) return fail(line, "volume is v0 to v64: '" + clipQuoted(f) + "'");
                // v0 to v64 are stored as 0x10 plus the volume, so v64 gives 0x50.
                cell.volume = static_cast<std::uint8_t>(0x10 + v);
            } else if (f[0] == 'V') {
                int v;
                // V takes exactly two hex digits, stored as the raw volume byte.
                if (f.size() != 3 || !toInt(f.substr(1), v, 16)) return fail(line, "raw volume is Vhh: '" + clipQuoted(f) + "'");
                cell.volume = static_cast<std::uint8_t>(v);
            } else if (f[0] == '!' && f.size() == 4) {
                char e = f[1];
                int p;
                if (!toInt(f.substr(2), p, 16)) return fail(line, "bad effect '" + clipQuoted(f) + "'");
                // A four-character effect is '!', one letter and two hex digits; lowercase letters
                // are refused before effectFromLetter is asked.
                const int effect = e >= 'a' && e <= 'z' ? -1 : effectFromLetter(e);
                if (effect < 0) return fail(line, "bad effect '" + clipQuoted(f) + "'");
                cell.effect = static_cast<std::uint8_t>(effect);
                cell.param = static_cast<std::uint8_t>(p);
            } else {
                return fail(line, "cannot read '" + clipQuoted(f) + "' in '" + clipQuoted(text) + "'");
            }
        }
        // The default instrument fills in only for real notes without any @ field.
        if (!instrumentGiven && cell.note != 0 && cell.note != 97 && defaultInstrument >= 0) {
            cell.instrument = static_cast<std::uint8_t>(defaultInstrument + 1);
        }
        return true;
    }

    // Reads "track NAME [ins=INSTRUMENT]..." (a later ins= wins) and its indented rows: each word
    // is a cell, "|" is skipped, and "cell*N" repeats the cell N times.
    bool parseTrack(const std::vector<Line>& lines, std::size_t& i) {
        const Line& head = lines[i];
        if (head.words.size() < 2) return fail(head.number, "track wants a name");
        std::string name = head.words[1];
        if (tracks.count(name)) return fail(head.number, "track '" + clipQuoted(name) + "' twice");
        int defaultInstrument = -1;
        for (std::size_t k = 2; k < head.words.size(); ++k) {
            const std::string& w = head.words[k];
            if (w.rfind("ins=", 0) != 0) return fail(head.number, "track settings: ins=NAME");
            auto it = instrumentIndex.find(w.substr(4));
            if (it == instrumentIndex.end()) return fail(head.number, "unknown instrument '" + clipQuoted(w.substr(4)) + "'");
            defaultInstrument = it->second;
        }
        Track t;
        for (++i; i < lines.size() && lines[i].indented; ++i) {
            for (const std::string& w : lines[i].words) {
                if (w == "|") continue;
                std::string body = w;
                int repeat = 1;
                auto star = w.rfind('*');
                // The last '*' marks a repeat only when it is not the first character, so "C4*4"
                // gives four C4 rows.
                if (star != std::string::npos && star > 0) {
                    if (!toInt(w.substr(star + 1), repeat) || repeat < 1) {
                        return fail(lines[i].number, "bad repeat in '" + clipQuoted(w) + "'");
                    }
                    body = w.substr(0, star);
                }
                ScoreCell cell;
                if (!parseCell(lines[i].number, body, defaultInstrument, cell)) return false;
                for (int r = 0; r < repeat; ++r) t.rows.push_back(cell);
            }
        }
        --i;
        tracks[name] = std::move(t);
        return true;
    }

    // "name", "name+5", "name-12", "name~40" (the track's notes scaled so that full volume is 40),
    // "name/200" (every note's row that has no effect of its own sets panning 200 with 8xx),
    // "_8" (eight empty rows), combinations like "name-12~32/64".
    bool expandReference(int line, const std::string& ref, std::vector<ScoreCell>& out) {
        if (ref[0] == '_') {
            int n;
            if (!toInt(ref.substr(1), n) || n < 1) return fail(line, "bad gap '" + clipQuoted(ref) + "'");
            out.insert(out.end(), static_cast<std::size_t>(n), ScoreCell{});
            return true;
        }
        // Modifiers are read left to right: transposes add up, as in "bass-12+5" giving -7, while
        // a later ~ or / replaces an earlier one.
        std::size_t cut = ref.find_first_of("+-~/");
        std::string name = ref.substr(0, cut);
        int transpose = 0, volume = -1, panning = -1;
        while (cut != std::string::npos) {
            char op = ref[cut];
            std::size_t next = ref.find_first_of("+-~/", cut + 1);
            std::string num = ref.substr(cut + 1, next == std::string::npos ? std::string::npos : next - cut - 1);
            int v;
            if (!toInt(num, v)) return fail(line, "bad modifier in '" + clipQuoted(ref) + "'");
            if (op == '~') {
                if (v < 0 || v > 64) return fail(line, "volume modifier is 0 to 64");
                volume = v;
            } else if (op == '/') {
                if (v < 0 || v > 255) return fail(line, "panning modifier is 0 to 255");
                panning = v;
            } else {
                transpose += op == '+' ? v : -v;
            }
            cut = next;
        }
        auto it = tracks.find(name);
        if (it == tracks.end()) return fail(line, "unknown track '" + clipQuoted(name) + "'");
        for (ScoreCell c : it->second.rows) {
            // Only rows holding notes 1 to 96 are transposed, scaled or panned; key-off and empty
            // rows are copied as they are.
            if (c.note >= 1 && c.note <= 96) {
                int n = c.note + transpose;
                if (n < 1 || n > 96) return fail(line, "transposing '" + clipQuoted(ref) + "' leaves the note range");
                c.note = static_cast<std::uint8_t>(n);
                if (volume >= 0) {
                    // The track's dynamics are kept: a note at full volume (or without a volume)
                    // plays at `volume`, the others in proportion.
                    int own = c.volume >= 0x10 && c.volume <= 0x50 ? c.volume - 0x10 : 64;
                    // For example, a note at v32 in a reference with ~40 gets (32*40+32)/64 = 20,
                    // byte 0x24; a note at full volume or without one gets 40.
                    c.volume = static_cast<std::uint8_t>(0x10 + (own * volume + 32) / 64);
                }
                // Rows with any effect or param of their own keep it.
                if (panning >= 0 && c.effect == 0 && c.param == 0) {
                    c.effect = effectByte(Effect::setPanning);
                    c.param = static_cast<std::uint8_t>(panning);
                }
            }
            out.push_back(c);
        }
        return true;
    }

    // Reads "pattern NAME ROWS" and its channel lines. Cells are laid out row by row, channels
    // wide, using score.channels as it stands now, which is why channels must come first.
    bool parsePattern(const std::vector<Line>& lines, std::size_t& i) {
        const Line& head = lines[i];
        ScorePattern p;
        if (head.words.size() != 3 || !toInt(head.words[2], p.rows) || p.rows < 1 || p.rows > 256) {
            return fail(head.number, "pattern wants a name and 1 to 256 rows");
        }
        p.name = head.words[1];
        if (patternIndex.count(p.name)) return fail(head.number, "pattern '" + clipQuoted(p.name) + "' twice");
        p.cells.assign(static_cast<std::size_t>(p.rows) * score.channels, ScoreCell{});
        std::vector<bool> used(static_cast<std::size_t>(score.channels), false);
        for (++i; i < lines.size() && lines[i].indented; ++i) {
            const Line& l = lines[i];
            std::string ch = l.words[0];
            int c;
            // A channel line begins with "N:", N from 1 to the channel count.
            if (ch.back() != ':' || !toInt(ch.substr(0, ch.size() - 1), c) || c < 1 || c > score.channels) {
                return fail(l.number, "a pattern line starts with a channel number 1 to " +
                                          std::to_string(score.channels) + " and ':'");
            }
            if (used[static_cast<std::size_t>(c - 1)]) return fail(l.number, "channel " + ch + " given twice");
            used[static_cast<std::size_t>(c - 1)] = true;
            std::vector<ScoreCell> column;
            int late = 0;
            for (std::size_t k = 1; k < l.words.size(); ++k) {
                const std::string& w = l.words[k];
                if (w[0] == '>') {
                    if (k != 1 || !toInt(w.substr(1), late) || late < 1) {
                        return fail(l.number, "a delay '>N' comes first on the line, N rows from 1");
                    }
                    continue;
                }
                if (!expandReference(l.number, w, column)) return false;
            }
            // A channel line with only a delay, or no other words, leaves its channel empty.
            if (column.empty()) continue;
            // The column's length must divide the row count and is repeated to fill it: a 16-row
            // column in a 64-row pattern plays four times.
            if (static_cast<int>(column.size()) > p.rows || p.rows % static_cast<int>(column.size()) != 0) {
                return fail(l.number, "channel " + ch + " holds " + std::to_string(column.size()) +
                                          " rows, which do not fill " + std::to_string(p.rows) + " rows");
            }
            // A late column starts `late` rows into the pattern; its last rows wrap round to the top.
            const int n = p.rows;
            // Example with 8 rows, a 4-row column and late 2: row 0 reads column[(-2%8+8)%8 % 4] =
            // column[2], and row 2 reads column[0].
            for (int r = 0; r < n; ++r) {
                p.cells[static_cast<std::size_t>(r) * score.channels + (c - 1)] =
                    column[static_cast<std::size_t>(((r - late) % n + n) % n) % column.size()];
            }
        }
        --i;
        patternIndex[p.name] = static_cast<int>(score.patterns.size());
        score.patterns.push_back(std::move(p));
        return true;
    }

    // Gathers the "order" line and its indented lines. Words are pattern names, a leading '*'
    // marks the restart entry, and "[name:seconds]" marks attach to the next pattern's order
    // position.
    bool parseOrder(const std::vector<Line>& lines, std::size_t& i) {
        std::vector<const Line*> body{&lines[i]};
        for (++i; i < lines.size() && lines[i].indented; ++i) body.push_back(&lines[i]);
        --i;
        bool restartSeen = false;
        std::vector<ScoreSection> pending;
        for (const Line* l : body) {
            for (std::size_t k = (l == body[0] ? 1 : 0); k < l->words.size(); ++k) {
                std::string w = l->words[k];
                if (w.front() == '[') {
                    auto colon = w.find(':');
                    ScoreSection s;
                    if (w.back() != ']' || colon == std::string::npos ||
                        !toDouble(w.substr(colon + 1, w.size() - colon - 2), s.targetSeconds)) {
                        return fail(l->number, "a section mark is [name:seconds]");
                    }
                    s.name = w.substr(1, colon - 1);
                    pending.push_back(s);
                    continue;
                }
                if (w.front() == '*') {
                    if (restartSeen) return fail(l->number, "two restart marks");
                    restartSeen = true;
                    // The restart position is the index of the marked entry itself.
                    score.restartPosition = static_cast<int>(score.orders.size());
                    w = w.substr(1);
                }
                auto it = patternIndex.find(w);
                if (it == patternIndex.end()) return fail(l->number, "unknown pattern '" + clipQuoted(w) + "'");
                for (ScoreSection& s : pending) {
                    s.orderPosition = static_cast<int>(score.orders.size());
                    score.sections.push_back(s);
                }
                pending.clear();
                score.orders.push_back(it->second);
            }
        }
        // Score caps are checked after the whole list is read.
        if (score.orders.empty() || score.orders.size() > 256) {
            return fail(body[0]->number, "the order list holds 1 to 256 entries");
        }
        if (!pending.empty()) return fail(body.back()->number, "a section mark after the last pattern");
        return true;
    }

    bool run(const std::string& text) {
        auto lines = readSourceLines(text, name, SourceRules{true, true});
        bool orderSeen = false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Line& l = lines[i];
            // Block parsers consume the indented lines below their header, so any reaching here
            // belong to no block.
            if (l.indented) return fail(l.number, "indented line outside a block");
            const std::string& key = l.words[0];
            auto number = [&](int& v, int lo, int hi) {
                if (l.words.size() != 2 || !toInt(l.words[1], v) || v < lo || v > hi) {
                    return fail(l.number, key + " wants a number from " + std::to_string(lo) + " to " +
                                              std::to_string(hi));
                }
                return true;
            };
            if (key == "title") {
                if (l.words.size() != 2) return fail(l.number, "title wants one quoted text");
                score.title = l.words[1];
            } else if (key == "channels") {
                // Patterns already sized by the old channel count would not match a new one.
                if (!score.patterns.empty()) return fail(l.number, "channels must come before the patterns");
                if (!number(score.channels, 1, 32)) return false;
            } else if (key == "speed") {
                if (!number(score.speed, 1, 31)) return false;
            } else if (key == "bpm") {
                if (!number(score.bpm, 32, 255)) return false;
            } else if (key == "frequencies") {
                if (l.words.size() != 2 || (l.words[1] != "linear" && l.words[1] != "amiga")) {
                    return fail(l.number, "frequencies is linear or amiga");
                }
                score.linear = l.words[1] == "linear";
            } else if (key == "instrument") {
                if (!parseInstrument(lines, i)) return false;
            } else if (key == "track") {
                if (!parseTrack(lines, i)) return false;
            } else if (key == "pattern") {
                if (!parsePattern(lines, i)) return false;
            } else if (key == "order") {
                if (orderSeen) return fail(l.number, "one order list only");
                orderSeen = true;
                if (!parseOrder(lines, i)) return false;
            } else {
                return fail(l.number, "unknown word '" + clipQuoted(key) + "'");
            }
        }
        if (!orderSeen) return fail(lines.empty() ? 0 : lines.back().number, "no order list");
        if (score.instruments.size() > 128) return fail(0, "more than 128 instruments");
        if (score.patterns.size() > 256) return fail(0, "more than 256 patterns");
        return true;
    }
};

}  // namespace

// Resets the score first so nothing from an earlier parse remains; the parser's maps start empty.
bool parseScore(const std::string& text, Score& score, std::string& error, const std::string& name) {
    score = Score{};
    Parser p{score, error, name, {}, {}, {}};
    return p.run(text);
}

}  // namespace vandrix::songtool
