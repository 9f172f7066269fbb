// The mixer: linear interpolation at a 32.32 step, forward and ping-pong loops, unlooped ends and
// gain ramps carried across calls.
#include "music/mixer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "music/mix_rate.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define VANDRIX_MIX_SSE2 1
#else
#define VANDRIX_MIX_SSE2 0
#endif
// Four frames at a time with AVX where the processor has it, chosen at run time.
#if VANDRIX_MIX_SSE2 && (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
// GCC 12 takes the AVX-512 header's own undefined start values for uninitialized variables.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#define VANDRIX_MIX_AVX 1
#else
#define VANDRIX_MIX_AVX 0
#endif

namespace vandrix {

Voice voices[kVoiceCount];

MixRate mixRate{44100, 128, static_cast<float>(1.0 / 128)};

void setMixRate(std::int32_t sampleRate) {
    mixRate.sampleRate = sampleRate;
    mixRate.rampLength = sampleRate * 128 / 44100;
    mixRate.rampReciprocal = static_cast<float>(1.0 / mixRate.rampLength);
}

namespace {

constexpr double kGainUnit = 1.0 / kGainOne;  // 2^-24, exact in a float too
constexpr double kFractionScale = 1.0 / 2147483648.0;  // 2^-31
// Calls are mixed in runs of at most this many frames, which keeps the frames times the step, against
// which the distance to a loop boundary is held, below 2^56.
constexpr std::int32_t kMaxRun = 1 << 16;

// s0 + t x (s1 - s0); the difference of two 16-bit values is exact in either an integer or a double.
inline double interpolate(const std::int16_t* data, std::int64_t p) {
    const auto index = static_cast<std::int32_t>(p >> 32);
    const auto fraction = static_cast<std::uint32_t>(p);
    const std::int32_t s0 = data[index];
    const double t = static_cast<double>(fraction >> 1) * kFractionScale;
    return s0 + t * static_cast<double>(data[index + 1] - s0);
}

// A gain in kGainOne units as a single-precision float: exact, since it is below 2^24 units.
inline float gain(std::int32_t target) { return static_cast<float>(target * kGainUnit); }

// A ramp's next gain, float(double(g) + step), as one single-precision addition. The double sum of
// two floats is exact unless their exponents lie more than 29 apart, so rounding it to float rounds
// the exact sum once, as the float addition does; and when they lie further apart the smaller is
// below a 32nd of the larger's last place, and both give the larger. Same floats, but the ramp loops,
// which wait on this chain frame by frame, wait a third as long.
inline float nextGain(float g, float step) { return g + step; }

#if VANDRIX_MIX_AVX
// Four frames at a time with AVX, eight with AVX-512, where the processor has them (chosen at run
// time). The positions move on in scalar registers, where their whole parts index the sample without
// leaving the integer unit; only their fractional parts go into a vector, in 32-bit lanes that wrap as
// the low halves of the 64-bit positions do. The values are interpolated in double precision as in the
// scalar loop, and each side of the output gets its gain with the very same operations, so every path
// gives identical results.
const bool haveAvx = __builtin_cpu_supports("avx");
const bool haveAvx512 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f");
bool useAvx = haveAvx;
bool useAvx512 = haveAvx512;

inline std::int32_t pairAt(const std::int16_t* data, std::uint64_t position) {
    std::int32_t word;
    std::memcpy(&word, data + static_cast<std::int32_t>(position >> 32), sizeof word);
    return word;
}

// A position and its step in 64 bits, and the fractional parts of the next four positions.
struct Positions {
    std::uint64_t at, step, twoSteps, threeSteps;
    __m128i fractions;     // of positions at, at + step, at + 2 step, at + 3 step
    __m128i fourFractions;  // the fractional part of four steps
};

inline std::uint32_t low(std::uint64_t v) { return static_cast<std::uint32_t>(v); }

[[gnu::target("avx")]] inline Positions positions(std::int64_t p, std::int64_t step) {
    const auto u = static_cast<std::uint64_t>(p);
    const auto s = static_cast<std::uint64_t>(step);
    return {u,
            s,
            2 * s,
            3 * s,
            _mm_set_epi32(static_cast<std::int32_t>(low(u + 3 * s)), static_cast<std::int32_t>(low(u + 2 * s)),
                          static_cast<std::int32_t>(low(u + s)), static_cast<std::int32_t>(low(u))),
            _mm_set1_epi32(static_cast<std::int32_t>(low(4 * s)))};
}

// The values of the next four frames and the ones after them (first | next << 16 in each lane), and
// their fractions halved; the positions move on by four steps.
[[gnu::target("avx")]] inline __m128i nextFour(const std::int16_t* data, Positions& at, __m128i& halfFractions) {
    __m128i pairs = _mm_cvtsi32_si128(pairAt(data, at.at));
    pairs = _mm_insert_epi32(pairs, pairAt(data, at.at + at.step), 1);
    pairs = _mm_insert_epi32(pairs, pairAt(data, at.at + at.twoSteps), 2);
    pairs = _mm_insert_epi32(pairs, pairAt(data, at.at + at.threeSteps), 3);
    at.at += at.twoSteps + at.twoSteps;
    halfFractions = _mm_srli_epi32(at.fractions, 1);
    at.fractions = _mm_add_epi32(at.fractions, at.fourFractions);
    return pairs;
}

// x = s0 + t x (s1 - s0) of four frames, t = half fraction x 2^-31.
[[gnu::target("avx")]] inline __m256d interpolateFour(__m128i pairs, __m128i halfFractions) {
    const __m128i first = _mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16);
    const __m128i next = _mm_srai_epi32(pairs, 16);
    const __m256d s0 = _mm256_cvtepi32_pd(first);
    const __m256d d = _mm256_cvtepi32_pd(_mm_sub_epi32(next, first));
    const __m256d t = _mm256_mul_pd(_mm256_cvtepi32_pd(halfFractions), _mm256_set1_pd(kFractionScale));
    return _mm256_add_pd(s0, _mm256_mul_pd(t, d));
}

// out[left] = float(out[left] + x * gain left) and the same on the right, for four frames. The left
// and right floats are taken apart so that each side gets its gain without crossing register lanes.
[[gnu::target("avx")]] inline void addFour(float* out, __m256d x, __m256d gainsLeft, __m256d gainsRight) {
    const __m128 a = _mm_loadu_ps(out);      // L0 R0 L1 R1
    const __m128 b = _mm_loadu_ps(out + 4);  // L2 R2 L3 R3
    const __m128 left = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 right = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 l = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(left), _mm256_mul_pd(x, gainsLeft)));
    const __m128 r = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(right), _mm256_mul_pd(x, gainsRight)));
    _mm_storeu_ps(out, _mm_unpacklo_ps(l, r));
    _mm_storeu_ps(out + 4, _mm_unpackhi_ps(l, r));
}

std::int64_t afterFrames(std::int64_t p, std::int64_t step, std::int32_t frames) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(p) +
                                     static_cast<std::uint64_t>(step) * static_cast<std::uint64_t>(frames));
}

// The gains of two frames as left, right, left, right: `gains` holds the left and right gains in its
// first two floats and moves on by two steps. The gains are stepped in registers, as nextGain steps
// them, since vectors stored value by value and read back whole would wait for the stores.
[[gnu::target("avx")]] inline __m128 nextGains(__m128& gains, __m128 steps) {
    const __m128 first = gains;
    const __m128 second = _mm_add_ps(first, steps);
    gains = _mm_add_ps(second, steps);
    return _mm_movelh_ps(first, second);
}

// `groups` x 4 frames; returns the position after them.
[[gnu::target("avx")]] std::int64_t mixConstantAvx(float* out, std::int32_t groups, const std::int16_t* data,
                                                  std::int64_t p, std::int64_t step, double gl, double gr) {
    const __m256d gainsLeft = _mm256_set1_pd(gl);
    const __m256d gainsRight = _mm256_set1_pd(gr);
    Positions at = positions(p, step);
    for (std::int32_t g = 0; g < groups; ++g) {
        __m128i halfFractions;
        const __m128i pairs = nextFour(data, at, halfFractions);
        addFour(out, interpolateFour(pairs, halfFractions), gainsLeft, gainsRight);
        out += 8;
    }
    return afterFrames(p, step, 4 * groups);
}

// The same with the gains stepped after every frame exactly as the scalar ramp loop steps them.
[[gnu::target("avx")]] std::int64_t mixRampAvx(float* out, std::int32_t groups, const std::int16_t* data, std::int64_t p,
                                              std::int64_t step, float& cl, float& cr, float stepLeft, float stepRight) {
    __m128 gains = _mm_setr_ps(cl, cr, 0, 0);
    const __m128 steps = _mm_setr_ps(stepLeft, stepRight, 0, 0);
    Positions at = positions(p, step);
    for (std::int32_t g = 0; g < groups; ++g) {
        const __m128 f01 = nextGains(gains, steps);
        const __m128 f23 = nextGains(gains, steps);
        const __m256d left = _mm256_cvtps_pd(_mm_shuffle_ps(f01, f23, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256d right = _mm256_cvtps_pd(_mm_shuffle_ps(f01, f23, _MM_SHUFFLE(3, 1, 3, 1)));
        __m128i halfFractions;
        const __m128i pairs = nextFour(data, at, halfFractions);
        addFour(out, interpolateFour(pairs, halfFractions), left, right);
        out += 8;
    }
    cl = _mm_cvtss_f32(gains);
    cr = _mm_cvtss_f32(_mm_shuffle_ps(gains, gains, _MM_SHUFFLE(1, 1, 1, 1)));
    return afterFrames(p, step, 4 * groups);
}

// x of eight frames: two groups of four read one after the other, interpolated in one vector.
[[gnu::target("avx2,avx512f")]] inline __m512d interpolateEight(const std::int16_t* data, Positions& at) {
    __m128i halfLow, halfHigh;
    const __m128i pairsLow = nextFour(data, at, halfLow);
    const __m128i pairsHigh = nextFour(data, at, halfHigh);
    const __m256i pairs = _mm256_inserti128_si256(_mm256_castsi128_si256(pairsLow), pairsHigh, 1);
    const __m256i halfFractions = _mm256_inserti128_si256(_mm256_castsi128_si256(halfLow), halfHigh, 1);
    const __m256i first = _mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16);
    const __m256i next = _mm256_srai_epi32(pairs, 16);
    const __m512d s0 = _mm512_cvtepi32_pd(first);
    const __m512d d = _mm512_cvtepi32_pd(_mm256_sub_epi32(next, first));
    const __m512d t = _mm512_mul_pd(_mm512_cvtepi32_pd(halfFractions), _mm512_set1_pd(kFractionScale));
    return _mm512_add_pd(s0, _mm512_mul_pd(t, d));
}

// Eight frames with their left and right floats side by side: x is spread to both sides of each
// frame, and the gains of frames 0-3 and 4-7 come as left, right, left, right...
[[gnu::target("avx2,avx512f")]] inline void addEight(float* out, __m512d x, __m512d gainsLow, __m512d gainsHigh) {
    const __m512i low = _mm512_set_epi64(3, 3, 2, 2, 1, 1, 0, 0);
    const __m512i high = _mm512_set_epi64(7, 7, 6, 6, 5, 5, 4, 4);
    const __m512d a = _mm512_cvtps_pd(_mm256_loadu_ps(out));  // L0 R0 .. L3 R3
    const __m512d b = _mm512_cvtps_pd(_mm256_loadu_ps(out + 8));
    _mm256_storeu_ps(out, _mm512_cvtpd_ps(_mm512_add_pd(a, _mm512_mul_pd(_mm512_permutexvar_pd(low, x), gainsLow))));
    _mm256_storeu_ps(out + 8, _mm512_cvtpd_ps(_mm512_add_pd(b, _mm512_mul_pd(_mm512_permutexvar_pd(high, x), gainsHigh))));
}

// `groups` x 8 frames; returns the position after them.
[[gnu::target("avx2,avx512f")]] std::int64_t mixConstantAvx512(float* out, std::int32_t groups, const std::int16_t* data,
                                                              std::int64_t p, std::int64_t step, double gl, double gr) {
    const __m512d gains = _mm512_set_pd(gr, gl, gr, gl, gr, gl, gr, gl);
    Positions at = positions(p, step);
    for (std::int32_t g = 0; g < groups; ++g) {
        addEight(out, interpolateEight(data, at), gains, gains);
        out += 16;
    }
    return afterFrames(p, step, 8 * groups);
}

[[gnu::target("avx2,avx512f")]] std::int64_t mixRampAvx512(float* out, std::int32_t groups, const std::int16_t* data,
                                                          std::int64_t p, std::int64_t step, float& cl, float& cr,
                                                          float stepLeft, float stepRight) {
    __m128 gains = _mm_setr_ps(cl, cr, 0, 0);
    const __m128 steps = _mm_setr_ps(stepLeft, stepRight, 0, 0);
    Positions at = positions(p, step);
    for (std::int32_t g = 0; g < groups; ++g) {
        const __m128 f01 = nextGains(gains, steps);
        const __m128 f23 = nextGains(gains, steps);
        const __m128 f45 = nextGains(gains, steps);
        const __m128 f67 = nextGains(gains, steps);
        addEight(out, interpolateEight(data, at), _mm512_cvtps_pd(_mm256_set_m128(f23, f01)),
                 _mm512_cvtps_pd(_mm256_set_m128(f67, f45)));
        out += 16;
    }
    cl = _mm_cvtss_f32(gains);
    cr = _mm_cvtss_f32(_mm_shuffle_ps(gains, gains, _MM_SHUFFLE(1, 1, 1, 1)));
    return afterFrames(p, step, 8 * groups);
}
#endif

#if VANDRIX_MIX_SSE2
bool useSse2 = true;
#endif

// Adds `todo` frames at constant gains; returns the position after them. The SSE2 path does two
// frames at a time with the very same double-precision operations as the scalar loop, so both give
// identical results.
std::int64_t mixConstant(float* out, std::int32_t todo, const std::int16_t* data, std::int64_t p, std::int64_t step,
                         float gainLeft, float gainRight) {
    const double gl = gainLeft;
    const double gr = gainRight;
    std::int32_t i = 0;
#if VANDRIX_MIX_AVX
    if (useAvx512 && todo >= 8) {
        const std::int32_t groups = todo / 8;
        p = mixConstantAvx512(out, groups, data, p, step, gl, gr);
        i = groups * 8;
        out += 2 * static_cast<std::ptrdiff_t>(i);
    }
    if (useAvx && todo - i >= 4) {
        const std::int32_t groups = (todo - i) / 4;
        p = mixConstantAvx(out, groups, data, p, step, gl, gr);
        i += groups * 4;
        out += 8 * static_cast<std::ptrdiff_t>(groups);
    }
#endif
#if VANDRIX_MIX_SSE2
    const __m128d gains = _mm_set_pd(gr, gl);
    const __m128d scale = _mm_set1_pd(kFractionScale);
    for (; useSse2 && i + 2 <= todo; i += 2) {
        const std::int64_t p1 = p + step;
        const auto i0 = static_cast<std::int32_t>(p >> 32);
        const auto i1 = static_cast<std::int32_t>(p1 >> 32);
        const std::int32_t a0 = data[i0];
        const std::int32_t a1 = data[i1];
        const __m128d s0 = _mm_cvtepi32_pd(_mm_set_epi32(0, 0, a1, a0));
        const __m128d d = _mm_cvtepi32_pd(_mm_set_epi32(0, 0, data[i1 + 1] - a1, data[i0 + 1] - a0));
        const __m128d t = _mm_mul_pd(
            _mm_cvtepi32_pd(_mm_set_epi32(0, 0, static_cast<std::int32_t>(static_cast<std::uint32_t>(p1) >> 1),
                                          static_cast<std::int32_t>(static_cast<std::uint32_t>(p) >> 1))),
            scale);
        const __m128d x = _mm_add_pd(s0, _mm_mul_pd(t, d));
        const __m128 o = _mm_loadu_ps(out);
        const __m128d lo = _mm_add_pd(_mm_cvtps_pd(o), _mm_mul_pd(_mm_unpacklo_pd(x, x), gains));
        const __m128d hi = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(o, o)), _mm_mul_pd(_mm_unpackhi_pd(x, x), gains));
        _mm_storeu_ps(out, _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)));
        out += 4;
        p = p1 + step;
    }
#endif
    for (; i < todo; ++i) {
        const double x = interpolate(data, p);
        out[0] = static_cast<float>(out[0] + x * gl);
        out[1] = static_cast<float>(out[1] + x * gr);
        out += 2;
        p += step;
    }
    return p;
}

std::int64_t mixRamp(float* out, std::int32_t todo, const std::int16_t* data, std::int64_t p, std::int64_t step,
                     float& cl, float& cr, float stepLeft, float stepRight) {
    std::int32_t i = 0;
#if VANDRIX_MIX_AVX
    if (useAvx512 && todo >= 8) {
        const std::int32_t groups = todo / 8;
        p = mixRampAvx512(out, groups, data, p, step, cl, cr, stepLeft, stepRight);
        i = groups * 8;
        out += 2 * static_cast<std::ptrdiff_t>(i);
    }
    if (useAvx && todo - i >= 4) {
        const std::int32_t groups = (todo - i) / 4;
        p = mixRampAvx(out, groups, data, p, step, cl, cr, stepLeft, stepRight);
        i += groups * 4;
        out += 8 * static_cast<std::ptrdiff_t>(groups);
    }
#endif
    for (; i < todo; ++i) {
        const double x = interpolate(data, p);
        out[0] = static_cast<float>(out[0] + x * cl);
        out[1] = static_cast<float>(out[1] + x * cr);
        cl = nextGain(cl, stepLeft);
        cr = nextGain(cr, stepRight);
        out += 2;
        p += step;
    }
    return p;
}

void stopVoice(Voice& v) {
    v.sample = nullptr;
    v.position = 0;
    v.fraction = 0;
}

// The gains of a ramp over `todo` frames, moved on as mixRamp moves them, with nothing added.
void skipRamp(std::int32_t todo, float& cl, float& cr, float stepLeft, float stepRight) {
    for (std::int32_t i = 0; i < todo; ++i) {
        cl = nextGain(cl, stepLeft);
        cr = nextGain(cr, stepRight);
    }
}

// Mixes `frames` frames of the voice into dest or, when Silent, moves the voice on through them
// exactly as mixing would (position, direction, ramp and end) without adding anything.
template <bool Silent>
void mixVoice(Voice& v, float* dest, std::int32_t frames) {
    const Sample* sample = v.sample;
    if (!sample->data || sample->length == 0 || sample->loopLength == 0) {
        stopVoice(v);
        return;
    }
    // A voice left to fade out that has reached silence adds nothing from here on.
    if (v.fadingOut && v.rampFrames == 0 && (v.targetLeft | v.targetRight | v.currentLeft | v.currentRight) == 0) {
        stopVoice(v);
        return;
    }
    // A short forward loop is played in its unrolled copy where the sample has one.
    const bool unrolled = sample->unrolledData != nullptr;
    const std::int16_t* data = unrolled ? sample->unrolledData : sample->data;
    const std::int64_t loopStart = static_cast<std::int64_t>(sample->loopStart) << 32;
    const std::int64_t loopLength = static_cast<std::int64_t>(unrolled ? sample->unrolledLoopLength : sample->loopLength) << 32;
    const std::int64_t loopEnd = loopStart + loopLength;
    const std::int64_t step = (static_cast<std::int64_t>(v.stepInteger) << 32) | v.stepFraction;
    const auto step64 = static_cast<std::uint64_t>(step);
    const std::int32_t rampLength = mixRate.rampLength;
    const double rampReciprocal = mixRate.rampReciprocal;

    std::int64_t p = (static_cast<std::int64_t>(v.position) << 32) | v.fraction;
    std::int32_t remaining = frames;
    float* cursor = dest;
    bool carrying = false;
    float carriedLeft = 0, carriedRight = 0;
    while (remaining > 0) {
        const bool backward = v.direction == kBackward;
        // 1-2: the frames to the loop boundary, exactly: the chunk ends with the frame whose step
        // reaches or passes it, so that every frame reads values within the loop.
        std::int64_t distance = backward ? p - loopStart : loopEnd - p;
        if (distance < 0) distance = 0;
        const auto d = static_cast<std::uint64_t>(distance);
        std::int32_t todo = remaining;
        bool boundary = false;
        // The boundary comes within the frames when ceil(d / step) <= remaining, that is when
        // d <= remaining x step (below 2^56): only then is the division needed.
        if (step64 != 0 && d <= static_cast<std::uint64_t>(remaining) * step64) {
            todo = static_cast<std::int32_t>((d + step64 - 1) / step64);
            boundary = true;
        }
        // 3: the ramp.
        std::int32_t ramp = 0;
        if (v.rampFrames != 0 && v.targetLeft == v.rampTargetLeft && v.targetRight == v.rampTargetRight) {
            ramp = v.rampFrames;
        } else {
            v.rampTargetLeft = v.targetLeft;
            v.rampTargetRight = v.targetRight;
            const std::int32_t dl = v.targetLeft - v.currentLeft;
            const std::int32_t dr = v.targetRight - v.currentRight;
            v.rampStepLeft = dl != 0 ? static_cast<float>(dl * kGainUnit * rampReciprocal) : 0.0f;
            v.rampStepRight = dr != 0 ? static_cast<float>(dr * kGainUnit * rampReciprocal) : 0.0f;
            if (dl != 0 || dr != 0) ramp = rampLength;
        }
        bool rampCut = false;
        if (ramp > 0) {
            v.rampFrames = ramp;
            if (todo > ramp) {
                todo = ramp;
                boundary = false;
                rampCut = true;
            }
        }
        // 4-5: mix.
        const std::int64_t signedStep = backward ? -step : step;
        if (ramp > 0) {
            // Within a call the ramp's gains go on from where the last chunk left them, so that where
            // a loop ends a chunk makes no difference to the sound; calls start from the stored gains.
            float cl = carrying ? carriedLeft : gain(v.currentLeft);
            float cr = carrying ? carriedRight : gain(v.currentRight);
            if constexpr (Silent) {
                skipRamp(todo, cl, cr, v.rampStepLeft, v.rampStepRight);
                p += signedStep * todo;
            } else {
                p = mixRamp(cursor, todo, data, p, signedStep, cl, cr, v.rampStepLeft, v.rampStepRight);
            }
            // 6: the ramp's progress.
            carrying = true;
            carriedLeft = cl;
            carriedRight = cr;
            v.currentLeft = static_cast<std::int32_t>(std::lround(static_cast<double>(cl) * kGainOne));
            v.currentRight = static_cast<std::int32_t>(std::lround(static_cast<double>(cr) * kGainOne));
            v.rampFrames -= todo;
            if (v.rampFrames == 0) {
                carrying = false;
                v.rampStepLeft = 0;
                v.rampStepRight = 0;
                v.currentLeft = v.targetLeft;
                v.currentRight = v.targetRight;
                if (rampCut) {
                    if constexpr (!Silent) cursor += 2 * todo;
                    remaining -= todo;
                    continue;
                }
            }
        } else {
            const float gl = gain(v.targetLeft);
            const float gr = gain(v.targetRight);
            if (Silent || (gl == 0 && gr == 0)) {
                // A silent voice adds nothing: only its position moves on.
                p += signedStep * todo;
            } else {
                p = mixConstant(cursor, todo, data, p, signedStep, gl, gr);
            }
        }
        // 7: the end of the frames.
        if (!boundary) break;
        // 8: the boundary.
        if (sample->loopType & kLoopPingPong) {
            bool first = true;
            for (;;) {
                if (v.direction == kBackward) {
                    if (!first && (p >> 32) >= (loopStart >> 32)) break;
                    p = 2 * loopStart - p - 1;
                    v.direction = kForward;
                } else {
                    if (!first && (p >> 32) < (loopEnd >> 32)) break;
                    p = 2 * loopEnd - p - 1;
                    v.direction = kBackward;
                }
                first = false;
            }
        } else if (sample->loopType & kLoopForward) {
            if (p >= loopEnd) {
                p -= ((p - loopEnd) / loopLength + 1) * loopLength;
            } else {
                p -= loopLength;
            }
        } else {
            stopVoice(v);
            return;
        }
        // A loop that starts at the first value can reflect just below it; hold it at the start.
        if (p < 0) p = 0;
        if constexpr (!Silent) cursor += 2 * todo;
        remaining -= todo;
    }
    v.position = static_cast<std::int32_t>(p >> 32);
    v.fraction = static_cast<std::uint32_t>(p);
}

}  // namespace

bool mixPathAvailable(MixPath path) {
    switch (path) {
        case MixPath::automatic:
        case MixPath::scalar: return true;
        case MixPath::sse2: return VANDRIX_MIX_SSE2 != 0;
#if VANDRIX_MIX_AVX
        case MixPath::avx: return haveAvx;
        case MixPath::avx512: return haveAvx512;
#else
        case MixPath::avx:
        case MixPath::avx512: return false;
#endif
    }
    return false;
}

bool setMixPath(MixPath path) {
    if (!mixPathAvailable(path)) return false;
    [[maybe_unused]] const bool automatic = path == MixPath::automatic;
#if VANDRIX_MIX_SSE2
    useSse2 = automatic || path != MixPath::scalar;
#endif
#if VANDRIX_MIX_AVX
    useAvx = automatic ? haveAvx : path == MixPath::avx || path == MixPath::avx512;
    useAvx512 = automatic ? haveAvx512 : path == MixPath::avx512;
#endif
    return true;
}

void dropUnrolledLoop(Sample& sample) {
    std::free(sample.unrolledData);
    sample.unrolledData = nullptr;
    sample.unrolledLoopLength = 0;
}

void unrollLoop(Sample& sample) {
    dropUnrolledLoop(sample);
    const std::uint32_t start = sample.loopStart;
    const std::uint32_t length = sample.loopLength;
    if (sample.loopType != kLoopForward || !sample.data || length == 0 || length >= kShortLoop) return;
    if (static_cast<std::uint64_t>(start) + length > sample.length) return;
    const std::uint32_t unrolledLength = (kUnrolledLoop + length - 1) / length * length;
    // The values before the loop, the repeated loop, the value after its end and 7 spare zeros, as
    // every sample's data has them.
    const std::size_t count = static_cast<std::size_t>(start) + unrolledLength + 8;
    auto* copy = static_cast<std::int16_t*>(std::calloc(count, sizeof(std::int16_t)));
    if (!copy) return;  // the mixer plays the short loop
    std::memcpy(copy, sample.data, static_cast<std::size_t>(start) * sizeof(std::int16_t));
    for (std::uint32_t i = 0; i < unrolledLength; ++i) copy[start + i] = sample.data[start + i % length];
    copy[start + unrolledLength] = sample.data[start];
    sample.unrolledData = copy;
    sample.unrolledLoopLength = unrolledLength;
}

void resetVoices() {
    std::memset(static_cast<void*>(voices), 0, sizeof(voices));
    for (int i = 0; i < kVoiceCount; ++i) {
        voices[i].index = i;
        voices[i].stepInteger = 1;
        voices[i].stepFraction = 0;
    }
}

void mixVoices(float* dest, std::int32_t frames) {
    if (frames < 1 || !dest) return;
    for (std::int32_t done = 0; done < frames; done += kMaxRun) {
        const std::int32_t run = frames - done < kMaxRun ? frames - done : kMaxRun;
        for (int s = 0; s < kMixedVoices; ++s) {
            if (voices[s].sample) mixVoice<false>(voices[s], dest + 2 * static_cast<std::size_t>(done), run);
        }
    }
}

void advanceVoices(std::int32_t frames) {
    for (std::int32_t done = 0; done < frames; done += kMaxRun) {
        const std::int32_t run = frames - done < kMaxRun ? frames - done : kMaxRun;
        for (int s = 0; s < kMixedVoices; ++s) {
            if (voices[s].sample) mixVoice<true>(voices[s], nullptr, run);
        }
    }
}

#if VANDRIX_MIX_AVX
namespace {

// 16 values at a time, as the SSE2 loop converts them: clamped with the same operands in the same
// order (NaN included), rounded to nearest even, narrowed (the values already fit).
[[gnu::target("avx2,avx512f")]] std::int64_t toPcm16Avx512(std::int16_t* dest, const float* src, std::int64_t count) {
    const __m512 high = _mm512_set1_ps(32767.0f);
    const __m512 low = _mm512_set1_ps(-32768.0f);
    std::int64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512 a = _mm512_max_ps(_mm512_min_ps(_mm512_loadu_ps(src + i), high), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + i), _mm512_cvtsepi32_epi16(_mm512_cvtps_epi32(a)));
    }
    return i;
}

}  // namespace
#endif

void toPcm16(std::int16_t* dest, const float* src, std::int32_t frames) {
    if (frames <= 0 || !dest || !src) return;
    const std::int64_t count = 2 * static_cast<std::int64_t>(frames);
    std::int64_t i = 0;
#if VANDRIX_MIX_AVX
    if (useAvx512) i = toPcm16Avx512(dest, src, count);
#endif
#if VANDRIX_MIX_SSE2
    // Clamped first, then converted with rounding to nearest, halves to even (the default rounding).
    const __m128 high = _mm_set1_ps(32767.0f);
    const __m128 low = _mm_set1_ps(-32768.0f);
    for (; useSse2 && i + 8 <= count; i += 8) {
        const __m128 a = _mm_max_ps(_mm_min_ps(_mm_loadu_ps(src + i), high), low);
        const __m128 b = _mm_max_ps(_mm_min_ps(_mm_loadu_ps(src + i + 4), high), low);
        const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i), packed);
    }
#endif
    for (; i < count; ++i) {
        const float v = src[i];
        std::int16_t out;
        if (v >= 32767.0f) {
            out = 32767;
        } else if (v <= -32768.0f) {
            out = -32768;
        } else if (v != v) {
            out = 0;
        } else {
            out = static_cast<std::int16_t>(std::lrint(static_cast<double>(v)));
        }
        dest[i] = out;
    }
}

}  // namespace vandrix
