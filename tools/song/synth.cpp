#include "synth.h"

#include <algorithm>
#include <cmath>

namespace vandrix::songtool {
namespace {

constexpr double pi = 3.14159265358979323846;

// Deterministic white noise in -1 … 1 (a 32-bit LCG; the top bits are used).
struct Noise {
    std::uint32_t state;
    double next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
};

double param(const SynthParams& p, const char* key, double fallback) {
    auto it = p.find(key);
    return it == p.end() ? fallback : it->second;
}

// Second-order filter (RBJ cookbook forms), run in double precision.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double run(double x) {
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

Biquad makeFilter(const char* type, double freq, double q, double rate) {
    double w = 2 * pi * std::min(freq, rate * 0.45) / rate;
    double alpha = std::sin(w) / (2 * q);
    double c = std::cos(w);
    double a0 = 1 + alpha;
    Biquad f;
    std::string t = type;
    if (t == "low") {
        f.b0 = (1 - c) / 2;
        f.b1 = 1 - c;
        f.b2 = (1 - c) / 2;
    } else if (t == "high") {
        f.b0 = (1 + c) / 2;
        f.b1 = -(1 + c);
        f.b2 = (1 + c) / 2;
    } else {  // band pass, 0 dB peak
        f.b0 = alpha;
        f.b1 = 0;
        f.b2 = -alpha;
    }
    f.a1 = -2 * c;
    f.a2 = 1 - alpha;
    f.b0 /= a0;
    f.b1 /= a0;
    f.b2 /= a0;
    f.a1 /= a0;
    f.a2 /= a0;
    return f;
}

// Scales the signal so that its largest magnitude is `peak` (of full scale), removes nothing else.
void normalise(std::vector<double>& x, double peak) {
    double m = 0;
    for (double v : x) m = std::max(m, std::fabs(v));
    if (m <= 0) return;
    for (double& v : x) v *= peak / m;
}

// Removes the mean of [from, to) from the whole signal: a looped part must sit around zero.
void centre(std::vector<double>& x, std::size_t from, std::size_t to) {
    if (to <= from) return;
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += x[i];
    double mean = sum / static_cast<double>(to - from);
    for (double& v : x) v -= mean;
}

void quantise(const std::vector<double>& x, int bits, SynthSample& out) {
    out.bits = bits;
    out.data.resize(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        double v = std::clamp(x[i], -1.0, 1.0);
        if (bits == 8) {
            out.data[i] = static_cast<std::int16_t>(std::lround(v * 127.0) * 256);
        } else {
            out.data[i] = static_cast<std::int16_t>(std::lround(v * 32767.0));
        }
    }
}

// Band-limited saw or square cycle with a soft low-pass over the harmonics; `phase` in cycles.
double harmonicWave(double phase, int maxHarmonic, double saw, double square, double cutoff) {
    double y = 0;
    for (int n = 1; n <= maxHarmonic; ++n) {
        double amp = saw / n + ((n & 1) ? square / n : 0.0);
        double r = n / cutoff;
        amp /= std::sqrt(1 + r * r * r * r);
        y += amp * std::sin(2 * pi * n * phase);
    }
    return y;
}

std::vector<double> kick(const SynthParams& p, double rate) {
    std::size_t n = static_cast<std::size_t>(param(p, "seconds", 0.3) * rate);
    double f0 = param(p, "f0", 170), f1 = param(p, "f1", 46), sweep = param(p, "sweep", 0.035);
    double decay = param(p, "decay", 0.14), click = param(p, "click", 0.25), drive = param(p, "drive", 1.6);
    std::vector<double> x(n);
    double phase = 0;
    Noise noise{12345};
    Biquad lp = makeFilter("low", 2500, 0.7, rate);
    for (std::size_t i = 0; i < n; ++i) {
        double t = i / rate;
        double f = f1 + (f0 - f1) * std::exp(-t / sweep);
        phase += f / rate;
        double body = std::sin(2 * pi * phase) * std::exp(-t / decay);
        double c = lp.run(noise.next()) * click * std::exp(-t / 0.004);
        x[i] = std::tanh(drive * (body + c)) / std::tanh(drive);
    }
    // A short fade at the end so the unlooped sample stops without a step.
    std::size_t fade = std::min<std::size_t>(n, static_cast<std::size_t>(rate * 0.02));
    for (std::size_t i = 0; i < fade; ++i) x[n - 1 - i] *= static_cast<double>(i) / fade;
    return x;
}

std::vector<double> snare(const SynthParams& p, double rate) {
    std::size_t n = static_cast<std::size_t>(param(p, "seconds", 0.25) * rate);
    double tone = param(p, "tone", 190), toneDecay = param(p, "tonedecay", 0.045);
    double noiseDecay = param(p, "noisedecay", 0.085), noiseMix = param(p, "noise", 0.8);
    std::vector<double> x(n);
    Noise noise{777};
    Biquad hp = makeFilter("high", param(p, "hp", 900), 0.7, rate);
    Biquad lp = makeFilter("low", param(p, "lp", 7000), 0.7, rate);
    double phase = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double t = i / rate;
        double f = tone * (1 + 0.5 * std::exp(-t / 0.01));
        phase += f / rate;
        double body = std::sin(2 * pi * phase) * std::exp(-t / toneDecay);
        double hiss = lp.run(hp.run(noise.next())) * std::exp(-t / noiseDecay);
        x[i] = body * (1 - noiseMix) + hiss * noiseMix * 2.0;
    }
    std::size_t fade = std::min<std::size_t>(n, static_cast<std::size_t>(rate * 0.02));
    for (std::size_t i = 0; i < fade; ++i) x[n - 1 - i] *= static_cast<double>(i) / fade;
    return x;
}

// Metallic noise for hats: the tail from `loopstart` on is held by a ping-pong loop and shaped by
// the instrument's volume envelope, so one short sample serves closed and open hats.
std::vector<double> hat(const SynthParams& p, double rate) {
    std::size_t n = static_cast<std::size_t>(param(p, "seconds", 0.06) * rate);
    double decay = param(p, "decay", 0.02), floor = param(p, "floor", 0.35);
    std::vector<double> x(n);
    Noise noise{4242};
    Biquad hp = makeFilter("high", param(p, "hp", 6500), 0.8, rate);
    Biquad hp2 = makeFilter("high", param(p, "hp", 6500), 0.8, rate);
    for (std::size_t i = 0; i < n; ++i) {
        double t = i / rate;
        double env = floor + (1 - floor) * std::exp(-t / decay);
        x[i] = hp2.run(hp.run(noise.next())) * env;
    }
    return x;
}

// An additive wave whose brightness moves from `bright0` to `bright1` harmonics over `attack`
// cycles; the last cycle is the forward loop. Bass, lead and keys come from here.
std::vector<double> wave(const SynthParams& p, double /*rate*/, std::uint32_t& loopStart,
                         std::uint32_t& loopLength) {
    int cycle = static_cast<int>(param(p, "cycle", 64));
    int attack = static_cast<int>(param(p, "attack", 24));
    double saw = param(p, "saw", 1), square = param(p, "square", 0), sine = param(p, "sine", 0);
    double b0 = param(p, "bright0", 12), b1 = param(p, "bright1", 4);
    int maxH = cycle / 2 - 1;
    // Where in its cycle the wave starts. Notes fade in and are cut off at the same places of
    // the cycle again and again, so the start phase decides how much DC those edges leave.
    double start = param(p, "phase", 0);
    std::vector<double> x(static_cast<std::size_t>(cycle) * (attack + 1));
    for (int c = 0; c <= attack; ++c) {
        double k = attack > 0 ? static_cast<double>(std::min(c, attack)) / attack : 1.0;
        double cutoff = b0 * std::pow(b1 / b0, k);
        for (int i = 0; i < cycle; ++i) {
            double ph = static_cast<double>(i) / cycle + start;
            double y = harmonicWave(ph, maxH, saw, square, cutoff) + sine * std::sin(2 * pi * ph);
            x[static_cast<std::size_t>(c) * cycle + i] = y;
        }
    }
    loopStart = static_cast<std::uint32_t>(cycle) * attack;
    loopLength = static_cast<std::uint32_t>(cycle);
    return x;
}

// A pad tone: detuned band-limited saws (a root, optionally its fifth and octave) whose cycle
// counts are whole numbers over the sample, so the whole sample loops forward without a seam.
// Two pads with different seeds start their oscillators at other phases: played together, one on
// each side, they do not add up to one tone in the middle.
std::vector<double> pad(const SynthParams& p, double /*rate*/) {
    int length = static_cast<int>(param(p, "length", 4096));
    int root = static_cast<int>(param(p, "cycles", 128));  // cycles of the root over the sample
    double fifth = param(p, "fifth", 0), octave = param(p, "octave", 0.5);
    double cutoff = param(p, "bright", 10), detune = param(p, "detune", 1);
    int spread = static_cast<int>(detune);
    struct Osc {
        int cycles;
        double gain;
    };
    std::vector<Osc> oscs;
    auto add = [&](int cycles, double gain) {
        if (gain <= 0) return;
        oscs.push_back({cycles, gain});
        if (spread > 0) {
            oscs.push_back({cycles - spread, gain * 0.8});
            oscs.push_back({cycles + spread, gain * 0.8});
        }
    };
    add(root, 1.0);
    add(root * 3 / 2, fifth);
    add(root * 2, octave);
    std::vector<double> x(static_cast<std::size_t>(length), 0.0);
    Noise phases{static_cast<std::uint32_t>(param(p, "seed", 99))};  // the oscillators' start phases
    for (const Osc& o : oscs) {
        int maxH = (length / 2 - 1) / o.cycles;
        double phase0 = (phases.next() + 1) * 0.5;
        double fundamental = static_cast<double>(o.cycles) / root;  // relative to the root
        for (int n = 1; n <= maxH; ++n) {
            double r = n * fundamental / cutoff;
            double amp = o.gain / n / std::sqrt(1 + r * r * r * r);
            double ph = phase0 * n;
            for (int i = 0; i < length; ++i) {
                x[static_cast<std::size_t>(i)] +=
                    amp * std::sin(2 * pi * (static_cast<double>(n) * o.cycles * i / length + ph));
            }
        }
    }
    return x;
}

// Plucked string: a period of filtered noise that is played over and over while each pass smooths
// it with a symmetric three-point filter (no delay, so the pitch is exactly `cycle` samples) and
// damps it. The last period is the forward loop.
std::vector<double> pluck(const SynthParams& p, double /*rate*/, std::uint32_t& loopStart,
                          std::uint32_t& loopLength) {
    int cycle = static_cast<int>(param(p, "cycle", 64));
    int periods = static_cast<int>(param(p, "periods", 60));
    double damp = param(p, "damp", 0.996), bright = param(p, "bright", 0.6);
    double smooth = param(p, "smooth", 0.25);  // weight of each neighbour per pass
    std::vector<double> line(static_cast<std::size_t>(cycle));
    Noise noise{31337};
    double lpState = 0;
    for (double& v : line) {
        lpState += bright * (noise.next() - lpState);
        v = lpState;
    }
    double mean = 0;
    for (double v : line) mean += v;
    mean /= cycle;
    for (double& v : line) v -= mean;
    std::vector<double> x;
    x.reserve(static_cast<std::size_t>(cycle) * periods);
    std::vector<double> next(line.size());
    for (int k = 0; k < periods; ++k) {
        x.insert(x.end(), line.begin(), line.end());
        for (int i = 0; i < cycle; ++i) {
            double left = line[static_cast<std::size_t>((i + cycle - 1) % cycle)];
            double right = line[static_cast<std::size_t>((i + 1) % cycle)];
            next[static_cast<std::size_t>(i)] =
                damp * ((1 - 2 * smooth) * line[static_cast<std::size_t>(i)] + smooth * (left + right));
        }
        line.swap(next);
    }
    loopStart = static_cast<std::uint32_t>(cycle) * (periods - 1);
    loopLength = static_cast<std::uint32_t>(cycle);
    return x;
}

// Band-passed noise for wind and sand; played with a ping-pong loop over all of it.
std::vector<double> noiseBand(const SynthParams& p, double rate) {
    std::size_t n = static_cast<std::size_t>(param(p, "length", 6000));
    double centreFreq = param(p, "centre", 700), q = param(p, "q", 1.2);
    double hiss = param(p, "hiss", 0.15);
    std::vector<double> x(n);
    Noise noise{2026};
    Biquad bp = makeFilter("band", centreFreq, q, rate);
    Biquad bp2 = makeFilter("band", centreFreq * 1.9, q * 1.5, rate);
    Biquad hp = makeFilter("high", rate * 0.3, 0.7, rate);
    for (std::size_t i = 0; i < n + 2000; ++i) {
        double w = noise.next();
        double y = bp.run(w) + 0.4 * bp2.run(w) + hiss * hp.run(w);
        if (i >= 2000) x[i - 2000] = y;  // skip the filters' settling
    }
    return x;
}

}  // namespace

bool synthesise(const std::string& kind, const SynthParams& params, int relativeNote,
                SynthSample& out, std::string& error) {
    double rate = 8363.0 * std::pow(2.0, relativeNote / 12.0);
    int bits = static_cast<int>(param(params, "bits", 8));
    if (bits != 8 && bits != 16) {
        error = "bits must be 8 or 16";
        return false;
    }
    double peak = param(params, "peak", 0.97);
    std::vector<double> x;
    std::uint32_t loopStart = 0, loopLength = 0;
    LoopKind loop = LoopKind::none;
    if (kind == "kick") {
        x = kick(params, rate);
    } else if (kind == "snare") {
        x = snare(params, rate);
    } else if (kind == "hat") {
        x = hat(params, rate);
        loopStart = static_cast<std::uint32_t>(param(params, "loopstart", 0.5) * x.size());
        loopLength = static_cast<std::uint32_t>(x.size()) - loopStart;
        loop = LoopKind::pingPong;
    } else if (kind == "wave") {
        x = wave(params, rate, loopStart, loopLength);
        loop = LoopKind::forward;
    } else if (kind == "pad") {
        x = pad(params, rate);
        loopStart = 0;
        loopLength = static_cast<std::uint32_t>(x.size());
        loop = LoopKind::forward;
    } else if (kind == "pluck") {
        x = pluck(params, rate, loopStart, loopLength);
        loop = LoopKind::forward;
    } else if (kind == "noise") {
        x = noiseBand(params, rate);
        loopStart = 0;
        loopLength = static_cast<std::uint32_t>(x.size());
        loop = LoopKind::pingPong;
    } else {
        error = "unknown generator '" + kind + "'";
        return false;
    }
    if (x.empty()) {
        error = "generator '" + kind + "' made an empty sample";
        return false;
    }
    if (loop != LoopKind::none) centre(x, loopStart, loopStart + loopLength);
    normalise(x, peak);
    quantise(x, bits, out);
    out.loop = loop;
    out.loopStart = loopStart;
    out.loopLength = loop == LoopKind::none ? 0 : loopLength;
    return true;
}

}  // namespace vandrix::songtool
