#include "scene/envelope.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <random>
#include <vector>

#include "scene/link.h"
#include "scene/loader.h"

namespace vandrix {
namespace {

constexpr float kFps = 30.0f;

// An envelope over its own key storage.
struct TestEnvelope {
    std::vector<EnvelopeKey> keys;
    Envelope envelope;

    TestEnvelope(std::uint8_t behaviour, std::initializer_list<EnvelopeKey> list) : keys(list) {
        envelope.behaviour = behaviour;
        envelope.keyCount = static_cast<std::int32_t>(keys.size());
        envelope.keys = keys.empty() ? nullptr : keys.data();
    }
    float at(float time, std::uint8_t owner = kObjectMesh) const {
        return evaluateEnvelope(&envelope, owner, kFps, time);
    }
};

EnvelopeKey linear(float time, float value) { return EnvelopeKey{kShapeLinear, time, value, 0, 0, 0}; }
EnvelopeKey spline(float time, float value, float tension = 0, float continuity = 0, float bias = 0) {
    return EnvelopeKey{kShapeSpline, time, value, tension, continuity, bias};
}

TEST(Envelope, NullNoKeysAndOneKey) {
    EXPECT_EQ(evaluateEnvelope(nullptr, kObjectMesh, kFps, 3.0f), 0.0f);
    const TestEnvelope none(kBehaviourRepeat, {});
    for (float t : {-5.0f, 0.0f, 100.0f}) EXPECT_EQ(none.at(t), 1.0f);
    const TestEnvelope one(kBehaviourRepeat, {linear(4.0f, 7.5f)});
    for (std::uint8_t owner : {kObjectCamera, kObjectMesh})
        for (float t : {-5.0f, 4.0f, 4.01f, 100.0f}) EXPECT_EQ(one.at(t, owner), 7.5f);
}

TEST(Envelope, BehavioursAfterTheLastKey) {
    const struct {
        std::uint8_t behaviour;
        std::vector<EnvelopeKey> keys;
        float time;
        float expected;
    } cases[] = {
        {kBehaviourFirstValue, {linear(0, 3), linear(1, 10)}, 1.0f, 10.0f},
        {kBehaviourFirstValue, {linear(0, 3), linear(1, 10)}, 1.001f, 3.0f},
        {kBehaviourHold, {linear(0, 3), linear(1, 10)}, 1.001f, 10.0f},
        {kBehaviourHold, {linear(0, 3), linear(1, 10)}, 500.0f, 10.0f},
        // Repeat: the period is the last key's time.
        {kBehaviourRepeat, {linear(0, 0), linear(1, 10), linear(2, 20)}, 2.5f, 5.0f},
        {kBehaviourRepeat, {linear(0, 0), linear(1, 10), linear(2, 20)}, 4.0f, 20.0f},
        {kBehaviourRepeat, {linear(0, 0), linear(1, 10), linear(2, 20)}, 6.5f, 5.0f},
        {3, {linear(0, 0), linear(1, 10), linear(2, 20)}, 6.5f, 5.0f},
        // Repeat lands before the first key and extrapolates.
        {kBehaviourRepeat, {linear(1, 0), linear(3, 10)}, 3.5f, -2.5f},
        // Before the first key nothing is clamped.
        {kBehaviourHold, {linear(1, 0), linear(2, 10)}, 0.0f, -10.0f},
    };
    for (const auto& c : cases) {
        TestEnvelope e(c.behaviour, {});
        e.keys = c.keys;
        e.envelope.keyCount = static_cast<std::int32_t>(e.keys.size());
        e.envelope.keys = e.keys.data();
        EXPECT_NEAR(e.at(c.time), c.expected, 1e-4) << "behaviour " << int(c.behaviour) << " time " << c.time;
    }
}

TEST(Envelope, KeyTimesBelongToTheSegmentTheyEnd) {
    // Segment 1 is a spline and segment 2 linear; at t = 2 the spline ends exactly on 20.
    const TestEnvelope e(kBehaviourHold, {linear(0, 0), spline(2, 20), linear(3, 0)});
    EXPECT_FLOAT_EQ(e.at(2.0f), 20.0f);
    EXPECT_FLOAT_EQ(e.at(0.0f), 0.0f);
    EXPECT_NEAR(e.at(2.5f), 10.0f, 1e-5);
}

TEST(Envelope, CameraCutRule) {
    const TestEnvelope e(kBehaviourHold, {linear(9, 0), linear(10, 1), linear(10.0f + 1.0f / 30.0f, 5)});
    EXPECT_NEAR(e.at(9.5f, kObjectCamera), 0.5, 1e-5);
    EXPECT_FLOAT_EQ(e.at(10.0f, kObjectCamera), 1.0f);
    EXPECT_EQ(e.at(10.01f, kObjectCamera), 5.0f);
    EXPECT_EQ(e.at(10.03f, kObjectCamera), 5.0f);
    EXPECT_NEAR(e.at(10.01f, kObjectMesh), 2.2, 1e-3);
    EXPECT_NEAR(e.at(10.03f, kObjectMesh), 4.6, 1e-3);
    // The zoom's owner value 5 keeps the rule off as well.
    EXPECT_NEAR(e.at(10.01f, 5), 2.2, 1e-3);
    // A segment of exactly two frames is not a cut.
    const TestEnvelope twoFrames(kBehaviourHold, {linear(0, 0), linear(0.0f + 2.0f / 30.0f + 1e-6f, 10)});
    EXPECT_NEAR(twoFrames.at(1.0f / 30.0f, kObjectCamera), 5.0, 1e-3);
}

TEST(Envelope, HermiteSplineSegments) {
    const TestEnvelope three(kBehaviourHold, {spline(0, 0), spline(1, 10), spline(3, 10)});
    EXPECT_NEAR(three.at(0.5f), 35.0 / 6.0, 1e-5);
    const TestEnvelope two(kBehaviourHold, {spline(0, 0), spline(1, 10)});
    EXPECT_NEAR(two.at(0.5f), 5.0, 1e-5);
    EXPECT_NEAR(two.at(0.25f), 2.5, 1e-5);
    // Ends on the key values.
    EXPECT_FLOAT_EQ(three.at(1.0f), 10.0f);
    EXPECT_FLOAT_EQ(three.at(3.0f), 10.0f);
}

TEST(Envelope, TensionContinuityAndBiasShapeTheTangents) {
    // Inner segment of four keys, so both tangents use the neighbours.
    //   keys (0, 0), (1, 10), (2, 30), (4, 30); segment 1 from key 1 to key 2; f = 0.5.
    //   m0 = (a * 10 + b * 20) * 1 / 2; m1 = (c * 20 + d * 0) * 1 / 3.
    //   value = 0.5 * 10 + 0.5 * 30 + 0.125 * m0 - 0.125 * m1.
    const struct {
        float t1, c1, b1, t2, c2, b2;
    } cases[] = {{0, 0, 0, 0, 0, 0}, {0.5f, 0, 0, 0, 0, 0}, {0, -0.5f, 0, 0, 0.25f, 0}, {0, 0, 0.7f, -0.3f, 0, -0.4f},
                 {1, 1, 1, 1, 1, 1}};
    for (const auto& c : cases) {
        const TestEnvelope e(kBehaviourHold,
                             {spline(0, 0), spline(1, 10, c.t1, c.c1, c.b1), spline(2, 30, c.t2, c.c2, c.b2), spline(4, 30)});
        const double a = (1.0 - c.t1) * (1.0 + c.c1) * (1.0 + c.b1);
        const double b = (1.0 - c.t1) * (1.0 - c.c1) * (1.0 - c.b1);
        const double cc = (1.0 - c.t2) * (1.0 - c.c2) * (1.0 + c.b2);
        const double m0 = (a * 10 + b * 20) / 2.0;
        const double m1 = (cc * 20) / 3.0;
        EXPECT_NEAR(e.at(1.5f), 20.0 + 0.125 * m0 - 0.125 * m1, 1e-4)
            << c.t1 << " " << c.c1 << " " << c.b1 << " " << c.t2 << " " << c.c2 << " " << c.b2;
    }
}

// Tension, continuity and bias of one key.
struct Tcb {
    double t, c, b;
    double a() const { return (1.0 - t) * (1.0 + c) * (1.0 + b); }   // outgoing weight of a start key
    double bw() const { return (1.0 - t) * (1.0 - c) * (1.0 - b); }  // of the difference after it
    double cw() const { return (1.0 - t) * (1.0 - c) * (1.0 + b); }  // incoming weight of an end key
    double d() const { return (1.0 - t) * (1.0 + c) * (1.0 - b); }   // of the difference after it
};

double hermite(double f, double v0, double v1, double m0, double m1) {
    const double f2 = f * f, f3 = f2 * f;
    return (2 * f3 - 3 * f2 + 1) * v0 + (3 * f2 - 2 * f3) * v1 + (f3 - 2 * f2 + f) * m0 + (f3 - f2) * m1;
}

EnvelopeKey spline(float time, float value, Tcb k) {
    return spline(time, value, static_cast<float>(k.t), static_cast<float>(k.c), static_cast<float>(k.b));
}

TEST(Envelope, EndKeyTangentsUseTheirOwnKeysWeights) {
    // The first key's tangent is 0.5 (a + b) D and the last key's 0.5 (c + d) D, with a, b of the
    // first key and c, d of the last; the weights differ between the keys and within each key.
    const Tcb cases[][2] = {{{0.5, 0, 0}, {0, 0, 0}},       {{0, 0, 0}, {0.5, 0, 0}},
                            {{0, 0.5, 0.25}, {0, -0.5, 0}}, {{0.25, -0.5, 0.75}, {-0.5, 0.25, -0.75}},
                            {{0, 0, 1}, {0, 1, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c[0].t << " " << c[0].c << " " << c[0].b << " / " << c[1].t << " "
                                        << c[1].c << " " << c[1].b);
        const TestEnvelope e(kBehaviourHold, {spline(0, 0, c[0]), spline(1, 10, c[1])});
        const double m0 = 0.5 * (c[0].a() + c[0].bw()) * 10;
        const double m1 = 0.5 * (c[1].cw() + c[1].d()) * 10;
        for (const float f : {0.25f, 0.5f, 0.8f}) EXPECT_NEAR(e.at(f), hermite(f, 0, 10, m0, m1), 1e-4) << f;
    }
}

TEST(Envelope, InnerTangentsWeighTheDifferenceAfterTheEndKeyWithD) {
    // Keys (0, 0), (1, 10), (3, 40): the difference after key 1 is 30, so its d weight counts.
    const Tcb middles[] = {{0, 0, 0}, {0, 0.5, -0.25}, {0.25, -0.5, 0.5}, {-0.5, 0.25, 0}};
    const Tcb last{0.25, 0.5, -0.5};
    for (const Tcb& k : middles) {
        SCOPED_TRACE(testing::Message() << k.t << " " << k.c << " " << k.b);
        const TestEnvelope e(kBehaviourHold, {spline(0, 0), spline(1, 10, k), spline(3, 40, last)});
        // First segment: end tangent at key 0, inner tangent (c D + d 30) dt / 3 at key 1.
        const double first = hermite(0.5, 0, 10, 10, (k.cw() * 10 + k.d() * 30) * 1.0 / 3.0);
        EXPECT_NEAR(e.at(0.5f), first, 1e-4);
        // Last segment: inner tangent (a 10 + b 30) dt / 3 at key 1, end tangent 0.5 (c + d) 30.
        const double second = hermite(0.5, 10, 40, (k.a() * 10 + k.bw() * 30) * 2.0 / 3.0,
                                      0.5 * (last.cw() + last.d()) * 30);
        EXPECT_NEAR(e.at(2.0f), second, 1e-4);
    }
}

TEST(Envelope, CutRuleIsStrict) {
    // At 32 frames per second two frames are 0.0625 s, exact in binary: a camera segment of
    // exactly two frames is drawn through, one a little shorter jumps to its end value.
    const float fps = 32.0f;
    const TestEnvelope exact(kBehaviourHold, {linear(1.0f, 0), linear(1.0625f, 10)});
    EXPECT_NEAR(evaluateEnvelope(&exact.envelope, kObjectCamera, fps, 1.03125f), 5.0, 1e-4);
    const TestEnvelope shorter(kBehaviourHold, {linear(1.0f, 0), linear(std::nextafter(1.0625f, 1.0f), 10)});
    EXPECT_EQ(evaluateEnvelope(&shorter.envelope, kObjectCamera, fps, 1.03125f), 10.0f);
    EXPECT_NEAR(evaluateEnvelope(&shorter.envelope, kObjectMesh, fps, 1.03125f), 5.0, 1e-4);
}

TEST(Envelope, SplineBeforeTheFirstKeyExtrapolatesTheCubic) {
    const TestEnvelope e(kBehaviourHold, {spline(1, 0), spline(2, 10)});
    // f = -1: h00 = -4, h01 = 5, h10 = -4, h11 = -2; m0 = m1 = 10.
    EXPECT_NEAR(e.at(0.0f), 5 * 10 - 4 * 10 - 2 * 10, 1e-4);
}

TEST(Envelope, BrokenDataGivesAValueWithoutHanging) {
    // Repeat with a last key time of 0: nothing to repeat, the last value is held.
    const TestEnvelope zeroPeriod(kBehaviourRepeat, {linear(-1, 2), linear(0, 4)});
    EXPECT_EQ(zeroPeriod.at(5.0f), 4.0f);
    // Two keys at one time: the segment jumps to its end value.
    const TestEnvelope sameTime(kBehaviourHold, {linear(0, 0), linear(1, 3), linear(1, 6), linear(2, 9)});
    EXPECT_EQ(sameTime.at(1.0f), 3.0f);
    // A period far below the precision of the time still ends.
    const TestEnvelope tiny(kBehaviourRepeat, {linear(0, 0), linear(1, 10)});
    const float v = tiny.at(1e9f);
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 10.0f);
}

TEST(Envelope, ObjectChannelsUseTheObjectTypeForTheCutRule) {
    const TestEnvelope cut(kBehaviourHold, {linear(0, 0), linear(0.02f, 10)});
    SceneObject object;
    for (Envelope& channel : object.channels) channel = cut.envelope;
    object.channels[kScaleX] = Envelope{};
    object.type = kObjectCamera;
    evaluateObjectChannels(&object, kFps, 0.01f);
    EXPECT_EQ(object.values[kPitch], 10.0f);
    EXPECT_EQ(object.values[kPositionZ], 10.0f);
    EXPECT_EQ(object.values[kScaleX], 1.0f);
    object.type = kObjectLight;
    evaluateObjectChannels(&object, kFps, 0.01f);
    EXPECT_NEAR(object.values[kPitch], 5.0, 1e-4);
    EXPECT_NEAR(object.values[kPositionZ], 5.0, 1e-4);
    evaluateObjectChannels(nullptr, kFps, 0.01f);
}

// The repeat as its rule reads: one subtraction of the period at a time, each rounded to float,
// and all whole periods at once when a subtraction no longer changes the time.
float repeatBySteps(float t, float period) {
    while (t > period) {
        const float next = static_cast<float>(double(t) - double(period));
        if (!(next < t)) {
            t = static_cast<float>(std::fmod(double(t), double(period)));
            if (!(t > 0.0f)) t = period;
            break;
        }
        t = next;
    }
    return t;
}

std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

// repeatTime gives the very bits of the step-by-step rule: periods and times of every kind,
// periods at ties with the spacing of the times (where rounding to even decides), runs across
// many binades, periods below the times' precision, subnormals, and a spread of random pairs.
TEST(Envelope, RepeatTimeIsTheStepByStepRuleToTheBit) {
    std::vector<std::pair<float, float>> cases;
    const float periods[] = {1.0f, 2.0f, 0.1f, 1.0f / 3.0f, 4.5f, 7.77f, 82.333f, 100.1f, 209.99f, 0.00002f,
                             0.0001234f, 3e-3f, 1e-7f, 3e-8f};
    const float times[] = {0.5f, 1.0f, 2.5f, 9.99f, 82.34f, 150.0f, 209.9f, 210.0f, 1000.0f, 12345.678f};
    for (const float period : periods)
        for (const float time : times)
            if (time > period && time / period < 2e7f) cases.emplace_back(time, period);
    // Ties: the period an odd number of half spacings of the times, from times odd and even in
    // their spacing (1024 + k * 2^-13 lies in [1024, 2048), where the spacing is 2^-13).
    const float spacing = std::ldexp(1.0f, -13);
    for (const float halves : {3.0f, 5.0f, 1001.0f, 65537.0f})
        for (const int k : {0, 1, 2, 7, 4096})
            cases.emplace_back(1024.0f + static_cast<float>(k) * spacing, halves * spacing / 2.0f);
    // Far above the period: a subtraction no longer changes the time.
    cases.emplace_back(3e38f, 1.0f);
    cases.emplace_back(1e30f, 1e20f);
    cases.emplace_back(std::numeric_limits<float>::infinity(), 2.0f);
    // Subnormal and nearly subnormal times and periods.
    const float least = std::numeric_limits<float>::denorm_min();
    const float normal = std::numeric_limits<float>::min();
    cases.emplace_back(1000.0f * least, 3.0f * least);
    cases.emplace_back(normal * 1.5f, 7.0f * least);
    cases.emplace_back(normal * 3.0f, 1000.0f * least);
    // Random pairs with up to 2^18 periods between them.
    std::mt19937 random(20261213u);
    std::uniform_real_distribution<double> exponent(-20.0, 12.0);
    std::uniform_real_distribution<double> ratio(0.0, 18.0);
    for (int i = 0; i < 3000; ++i) {
        const auto period = static_cast<float>(std::exp2(exponent(random)));
        const auto time = static_cast<float>(double(period) * std::exp2(ratio(random)));
        if (time > period) cases.emplace_back(time, period);
    }
    for (const auto& [time, period] : cases) {
        const float expected = repeatBySteps(time, period);
        const float reduced = repeatTime(time, period);
        EXPECT_EQ(bitsOf(reduced), bitsOf(expected)) << "time " << time << " period " << period << ": " << reduced
                                                     << " instead of " << expected;
    }
}

// Every repeating channel of the demo's own scene shows, at every frame of the timeline, what
// it showed with the step-by-step rule.
TEST(Envelope, TheDemoSceneRepeatsAsStepByStep) {
    Scene scene = loadScene("test.dmp");
    ASSERT_GT(scene.objectCount, 0);
    const float fps = static_cast<float>(scene.fps);
    int repeating = 0;
    for (std::int32_t i = 0; i < scene.objectCount; ++i) {
        const SceneObject& object = scene.objects[i];
        for (const Envelope& channel : object.channels) {
            if (channel.keyCount < 2 || channel.behaviour == kBehaviourFirstValue || channel.behaviour == kBehaviourHold)
                continue;
            const float last = channel.keys[channel.keyCount - 1].time;
            if (!(last > 0.0f) || last >= 210.0f) continue;
            ++repeating;
            for (int frame = 0; frame <= 210 * 60; ++frame) {
                const float t = static_cast<float>(frame) / 60.0f;
                const float stepped = t > last ? repeatBySteps(t, last) : t;
                ASSERT_EQ(bitsOf(evaluateEnvelope(&channel, object.type, fps, t)),
                          bitsOf(evaluateEnvelope(&channel, object.type, fps, stepped)))
                    << "object " << i << " at " << t << " s";
            }
        }
    }
    EXPECT_GT(repeating, 0) << "the scene has no repeating channel to compare";
    freeScene(&scene);
}

}  // namespace
}  // namespace vandrix
