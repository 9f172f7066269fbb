// The mixer: linear interpolation at a 32.32 step, forward and ping-pong loops, unlooped ends and
// gain ramps carried across calls.
#include "music/mixer.h"

#include <cmath>
#include <cstring>

#include "music/output.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define VANDRIX_MIX_SSE2 1
#else
#define VANDRIX_MIX_SSE2 0
#endif

namespace vandrix {

Voice voices[kVoiceCount];

namespace {

constexpr double kInv255 = static_cast<double>(1.0f / 255.0f);
constexpr double kInv256 = static_cast<double>(1.0f / 256.0f);
constexpr double kFractionScale = 1.0 / 2147483648.0;  // 2^-31
constexpr std::int64_t kOne = std::int64_t{1} << 32;
// Calls are mixed in runs of at most this many frames, which keeps the 8.24 boundary estimate within
// the spare values after each sample's end.
constexpr std::int32_t kMaxRun = 1 << 16;

// s0 + t x (s1 - s0); the difference of two 16-bit values is exact in either an integer or a double.
inline double interpolate(const std::int16_t* data, std::int64_t p) {
    const auto index = static_cast<std::int32_t>(p >> 32);
    const auto fraction = static_cast<std::uint32_t>(p);
    const std::int32_t s0 = data[index];
    const double t = static_cast<double>(fraction >> 1) * kFractionScale;
    return s0 + t * static_cast<double>(data[index + 1] - s0);
}

// A target as a single-precision gain.
inline float gain(std::int32_t target) { return static_cast<float>(target * kInv255); }

// Adds `todo` frames at constant gains; returns the position after them. The SSE2 path does two
// frames at a time with the very same double-precision operations as the scalar loop, so both give
// identical results.
std::int64_t mixConstant(float* out, std::int32_t todo, const std::int16_t* data, std::int64_t p, std::int64_t step,
                         float gainLeft, float gainRight) {
    const double gl = gainLeft;
    const double gr = gainRight;
    std::int32_t i = 0;
#if VANDRIX_MIX_SSE2
    const __m128d gains = _mm_set_pd(gr, gl);
    const __m128d scale = _mm_set1_pd(kFractionScale);
    for (; i + 2 <= todo; i += 2) {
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
    for (std::int32_t i = 0; i < todo; ++i) {
        const double x = interpolate(data, p);
        out[0] = static_cast<float>(out[0] + x * cl);
        out[1] = static_cast<float>(out[1] + x * cr);
        cl = static_cast<float>(static_cast<double>(cl) + stepLeft);
        cr = static_cast<float>(static_cast<double>(cr) + stepRight);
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

void mixVoice(Voice& v, float* dest, std::int32_t frames) {
    const Sample* sample = v.sample;
    if (!sample->data || sample->length == 0 || sample->loopLength == 0) {
        stopVoice(v);
        return;
    }
    const std::int16_t* data = sample->data;
    const std::int64_t loopStart = static_cast<std::int64_t>(sample->loopStart) << 32;
    const std::int64_t loopLength = static_cast<std::int64_t>(sample->loopLength) << 32;
    const std::int64_t loopEnd = loopStart + loopLength;
    const std::int64_t step = (static_cast<std::int64_t>(v.stepInteger) << 32) | v.stepFraction;
    const auto step24 = static_cast<std::uint32_t>((static_cast<std::uint32_t>(v.stepInteger) << 24) + (v.stepFraction >> 8));
    const std::int32_t rampLength = audioOutput.rampLength;
    const double rampReciprocal = audioOutput.rampReciprocal;

    std::int64_t p = (static_cast<std::int64_t>(v.position) << 32) | v.fraction;
    std::int32_t remaining = frames;
    float* cursor = dest;
    while (remaining > 0) {
        const bool backward = v.direction == kBackward;
        // 1-2: frames to the loop boundary, in 8.24 fixed point as the chunk planner sees them.
        std::int64_t distance = backward ? p - loopStart : loopEnd - p;
        if (distance < 0) distance = 0;
        const auto d = static_cast<std::uint64_t>(distance);
        std::int32_t todo = remaining;
        bool boundary = false;
        if ((d >> 32) < (std::uint64_t{1} << 24)) {
            const std::uint64_t n = step24 ? ((d >> 8) + step24 - 1) / step24 : ~std::uint64_t{0};
            if (n <= static_cast<std::uint64_t>(remaining)) {
                todo = static_cast<std::int32_t>(n);
                boundary = true;
            }
        }
        // 3: the ramp.
        std::int32_t ramp = 0;
        if (v.rampFrames != 0 && v.targetLeft == v.rampTargetLeft && v.targetRight == v.rampTargetRight) {
            ramp = v.rampFrames;
        } else {
            v.rampTargetLeft = v.targetLeft;
            v.rampTargetRight = v.targetRight;
            const std::int32_t dl = v.targetLeft - static_cast<std::int32_t>(static_cast<std::uint32_t>(v.currentLeft) >> 8);
            const std::int32_t dr = v.targetRight - static_cast<std::int32_t>(static_cast<std::uint32_t>(v.currentRight) >> 8);
            v.rampStepLeft = dl != 0 ? static_cast<float>(dl * kInv255 * rampReciprocal) : 0.0f;
            v.rampStepRight = dr != 0 ? static_cast<float>(dr * kInv255 * rampReciprocal) : 0.0f;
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
            float cl = static_cast<float>(v.currentLeft * kInv256 * kInv255);
            float cr = static_cast<float>(v.currentRight * kInv256 * kInv255);
            p = mixRamp(cursor, todo, data, p, signedStep, cl, cr, v.rampStepLeft, v.rampStepRight);
            // 6: the ramp's progress.
            v.currentLeft = static_cast<std::int32_t>(std::lround(static_cast<double>(cl) * 255 * 256));
            v.currentRight = static_cast<std::int32_t>(std::lround(static_cast<double>(cr) * 255 * 256));
            v.rampFrames -= todo;
            if (v.rampFrames == 0) {
                v.rampStepLeft = 0;
                v.rampStepRight = 0;
                v.currentLeft = v.targetLeft * 256;
                v.currentRight = v.targetRight * 256;
                if (rampCut) {
                    cursor += 2 * todo;
                    remaining -= todo;
                    continue;
                }
            }
        } else {
            const float gl = gain(v.targetLeft);
            const float gr = gain(v.targetRight);
            if (gl == 0 && gr == 0) {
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
        cursor += 2 * todo;
        remaining -= todo;
    }
    v.position = static_cast<std::int32_t>(p >> 32);
    v.fraction = static_cast<std::uint32_t>(p);
}

}  // namespace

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
            if (voices[s].sample) mixVoice(voices[s], dest + 2 * static_cast<std::size_t>(done), run);
        }
    }
}

void toPcm16(std::int16_t* dest, const float* src, std::int32_t frames) {
    if (frames <= 0 || !dest || !src) return;
    const std::int64_t count = 2 * static_cast<std::int64_t>(frames);
    for (std::int64_t i = 0; i < count; ++i) {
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
