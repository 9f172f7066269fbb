#include "scene/envelope.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vandrix {

namespace {

// Whether one subtraction of the period, rounded as the repeat rounds it, makes progress from t;
// the result in *next.
bool stepDown(float t, float period, float* next) {
    *next = static_cast<float>(double(t) - double(period));
    return *next < t;
}

}  // namespace

float repeatTime(float time, float period) {
    // The rule: t = float(t - period) while t > period; when a subtraction no longer makes t
    // smaller (the period is below half of t's precision), t is reduced by whole periods at once.
    // Subtraction by subtraction that costs time / period steps; here the same roundings are
    // taken a run at a time. While t and the results stay in one binade [lo, 2 lo) of float
    // spacing u, t - period (exact in double whenever a step makes progress) rounds on one grid,
    // so every step takes off the same multiple of u: period rounded to u, or after a tie, once
    // the first step has made t even, the even neighbour. Two equal steps in a row show the run.
    float t = time;
    // Up to 256 periods are taken off one by one, as cheaply as ever.
    for (int plain = 0; plain < 256 && t > period; ++plain) {
        float next;
        if (!stepDown(t, period, &next)) break;
        t = next;
    }
    while (t > period) {
        if (t < std::numeric_limits<float>::min()) {
            // Below the normal floats the spacing is fixed and every subtraction exact.
            t = static_cast<float>(std::fmod(double(t), double(period)));
            return t > 0.0f ? t : period;
        }
        float a;
        if (!stepDown(t, period, &a)) {
            // The period is below the precision of t: step by whole periods at once.
            t = static_cast<float>(std::fmod(double(t), double(period)));
            return t > 0.0f ? t : period;
        }
        float b;
        if (!(a > period) || !stepDown(a, period, &b)) {
            t = a;
            continue;
        }
        int exponent = 0;
        std::frexp(double(t), &exponent);
        const double lo = std::ldexp(1.0, exponent - 1);
        const double u = std::ldexp(1.0, exponent - 1 - (std::numeric_limits<float>::digits - 1));
        const double d = double(t) - double(a);
        if (!(double(b) >= lo + u) || double(a) - double(b) != d) {
            t = a;
            continue;
        }
        // From b the steps go on by d: k more of them while each result stays at lo + u or above
        // (then its exact value lies in the binade and rounds on its grid) and the value before
        // each was above the period (the rule takes a step only then). In units of u the counts
        // are whole numbers, and the products below are exact.
        const double units = double(b) / u;
        const double step = d / u;
        const double room = std::floor((units - lo / u - 1.0) / step);
        const double above = units - double(period) / u;  // steps j = k - 1 need j * step < above
        double j = std::ceil(above / step) - 1.0;
        while ((j + 1.0) * step < above) j += 1.0;
        while (j >= 0.0 && j * step >= above) j -= 1.0;
        const double steps = std::max(0.0, std::min(room, j + 1.0));
        t = static_cast<float>(double(b) - steps * d);
    }
    return t;
}

float evaluateEnvelope(const Envelope* envelope, std::uint8_t ownerType, float fps, float time) {
    if (envelope == nullptr) return 0.0f;
    const std::int32_t n = envelope->keyCount;
    const EnvelopeKey* k = envelope->keys;
    if (n <= 0 || k == nullptr) return 1.0f;
    if (n == 1) return k[0].value;

    float t = time;
    const float last = k[n - 1].time;
    if (t > last) {
        if (envelope->behaviour == kBehaviourFirstValue) return k[0].value;
        if (envelope->behaviour == kBehaviourHold) return k[n - 1].value;
        // Repeat with period `last`. Without a positive period there is nothing to repeat, so
        // the last value is held.
        if (!(last > 0.0f)) return k[n - 1].value;
        t = repeatTime(t, last);
    }

    std::int32_t i = 0;
    while (i + 1 < n && t > k[i + 1].time) ++i;
    if (i + 1 >= n) i = n - 2;  // only when t is NaN or keys are out of order
    const EnvelopeKey& k0 = k[i];
    const EnvelopeKey& k1 = k[i + 1];

    const double dt = double(k1.time) - double(k0.time);
    if (ownerType == kObjectCamera && 2.0 / double(fps) > dt) return k1.value;
    // Keys at one time (or out of order) make no segment: jump to its end.
    if (!(dt > 0.0)) return k1.value;

    const double f = (double(t) - double(k0.time)) / dt;
    const double v0 = k0.value;
    const double v1 = k1.value;
    const double d = v1 - v0;
    if (k1.shape != kShapeSpline) return static_cast<float>(v0 + f * d);

    const double f2 = f * f;
    const double f3 = f2 * f;
    const double h00 = 2.0 * f3 - 3.0 * f2 + 1.0;
    const double h01 = 3.0 * f2 - 2.0 * f3;
    const double h10 = f3 - 2.0 * f2 + f;
    const double h11 = f3 - f2;

    const double t0 = k0.tension, c0 = k0.continuity, b0 = k0.bias;
    const double a = (1.0 - t0) * (1.0 + c0) * (1.0 + b0);
    const double b = (1.0 - t0) * (1.0 - c0) * (1.0 - b0);
    const double t1 = k1.tension, c1 = k1.continuity, b1 = k1.bias;
    const double c = (1.0 - t1) * (1.0 - c1) * (1.0 + b1);
    const double dd = (1.0 - t1) * (1.0 + c1) * (1.0 - b1);

    double m0;
    if (i == 0) {
        m0 = 0.5 * (a + b) * d;
    } else {
        m0 = (a * (v0 - double(k[i - 1].value)) + b * d) * dt / (double(k1.time) - double(k[i - 1].time));
    }
    double m1;
    if (i + 1 == n - 1) {
        m1 = 0.5 * (c + dd) * d;
    } else {
        m1 = (c * d + dd * (double(k[i + 2].value) - v1)) * dt / (double(k[i + 2].time) - double(k0.time));
    }
    return static_cast<float>(h00 * v0 + h01 * v1 + h10 * m0 + h11 * m1);
}

void evaluateObjectChannels(SceneObject* object, float fps, float time) {
    if (object == nullptr) return;
    for (int c = 0; c < kChannelCount; ++c) {
        object->values[c] = evaluateEnvelope(&object->channels[c], object->type, fps, time);
    }
}

}  // namespace vandrix
