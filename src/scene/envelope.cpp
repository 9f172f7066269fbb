#include "scene/envelope.h"

#include <cmath>

namespace vandrix {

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
        while (t > last) {
            const float next = static_cast<float>(double(t) - double(last));
            if (!(next < t)) {
                // The period is below the precision of t: step by whole periods at once.
                t = static_cast<float>(std::fmod(double(t), double(last)));
                if (!(t > 0.0f)) t = last;
                break;
            }
            t = next;
        }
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
