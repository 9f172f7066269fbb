/*
 * Exercises the mixer through its global voices array and forced mix paths. It covers
 * interpolation, forward, ping-pong and unlooped ends, 128-frame gain ramps, unrolled short loops,
 * the 64-voice limit and float-to-PCM16 conversion. The fixture resets the shared voices around
 * each test and restores the automatic path afterwards, so a test's forced path or leftover voice
 * cannot leak into the next. makeSample owns the one sample's values, start aims a voice slot at
 * it, and mix runs mixVoices on a zeroed stereo buffer and keeps the left channel.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include "music_fixture.h"

namespace vandrix {
namespace {

class MixerTest : public ::testing::Test {
protected:
    void SetUp() override { resetVoices(); }
    void TearDown() override {
        resetVoices();
        // A test that forced a path would otherwise leave every later test on that path.
        setMixPath(MixPath::automatic);
    }

    // A sample of `length` values 1000, 2000, ... owned by the test.
    Sample* makeSample(std::uint32_t length, std::uint8_t loopType = kLoopNone, std::uint32_t loopStart = 0,
                       std::uint32_t loopLength = 0) {
        // Eight zeros follow the values because interpolation reads data[index + 1]: an unlooped
        // voice on its last value interpolates towards zero, as UnloopedSampleEndsAtItsLength
        // expects.
        data.assign(length + 8, 0);
        // Length 4 gives 1000, 2000, 3000, 4000, so a mixed value shows which index and fraction
        // were read.
        for (std::uint32_t i = 0; i < length; ++i) data[i] = static_cast<std::int16_t>(1000 * (i + 1));
        sample = Sample{};
        sample.data = data.data();
        sample.length = length;
        // The no-loop fields are set to known values first, so only setSampleLoop decides the loop
        // the test asked for.
        sample.loopType = kLoopNone;
        sample.loopStart = 0;
        sample.loopLength = length;
        setSampleLoop(&sample, loopType, loopStart, loopLength);
        return &sample;
    }
    // A voice at full left gain with no ramp running.
    Voice& start(int slot, std::int32_t position, std::uint32_t fraction = 0, std::int32_t stepInteger = 1,
                 std::uint32_t stepFraction = 0) {
        // Voices are global and indexed by slot, and every started voice points at the fixture's
        // single sample. The reference stays valid for checking state after mixing.
        Voice& v = voices[slot];
        v.sample = &sample;
        v.position = position;
        v.fraction = fraction;
        v.stepInteger = stepInteger;
        v.stepFraction = stepFraction;
        v.direction = kForward;
        v.targetLeft = v.rampTargetLeft = kGainOne;
        v.currentLeft = kGainOne;
        return v;
    }
    std::vector<float> mix(std::int32_t frames) {
        // Interleaved stereo, zeroed because mixVoices adds into what is there (the exactness
        // tests check dest + x * gain). Only the even, left floats are returned.
        std::vector<float> out(2 * static_cast<std::size_t>(frames), 0.0f);
        mixVoices(out.data(), frames);
        std::vector<float> left;
        for (std::int32_t i = 0; i < frames; ++i) left.push_back(out[2 * static_cast<std::size_t>(i)]);
        return left;
    }
    std::vector<std::int16_t> data;
    Sample sample{};
};

TEST_F(MixerTest, ForwardLoopWrapsWithTheSameOffset) {
    makeSample(10, kLoopForward, 4, 6);
    start(0, 7);
    // Loop 4..9 holds 5000..10000. From 7 the voice reads 8000, 9000 and 10000, and position 10
    // wraps back by the loop length to 4.
    EXPECT_EQ(mix(6), (std::vector<float>{8000, 9000, 10000, 5000, 6000, 7000}));
    // Half-way between the last loop value and the loop's first value.
    start(0, 9, 0x80000000u);
    // 9.5 gives 10000 + 0.5 * (5000 - 10000) = 7500, reading the loop's first value rather than
    // the zero after the end. It then wraps to 4.5 for 5500, and after two frames sits at 5.5.
    EXPECT_EQ(mix(2), (std::vector<float>{7500, 5500}));
    EXPECT_EQ(voices[0].position, 5);
    EXPECT_EQ(voices[0].fraction, 0x80000000u);
}

TEST_F(MixerTest, PingPongLoopReflects) {
    makeSample(6, kLoopPingPong, 2, 4);  // values 3000 ... 6000 in the loop
    Voice& v = start(0, 4);
    // Each reflection lands 2^-32 short of the mirror image, so the turning values come twice.
    const std::vector<float> want{5000, 6000, 6000, 6000, 5000, 4000, 3000, 4000};
    const std::vector<float> got = mix(8);
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.01) << i;
    EXPECT_EQ(v.direction, kForward);
    EXPECT_EQ(v.position, 4);
}

TEST_F(MixerTest, PingPongLoopAtTheFirstValueReadsNothingBeforeIt) {
    makeSample(4, kLoopPingPong, 0, 4);
    // A step of 1.25 per frame over a loop that starts at index 0 bounces off both ends many times
    // in 40 frames.
    Voice& v = start(0, 1, 0, 1, 0x40000000u);
    mix(40);
    // Position stays inside the loop and the voice keeps playing, so a backward reflection never
    // reads index -1 or ends the voice.
    EXPECT_GE(v.position, 0);
    EXPECT_LT(v.position, 4);
    EXPECT_EQ(v.sample, &sample);
}

TEST_F(MixerTest, UnloopedSampleEndsAtItsLength) {
    makeSample(4);
    Voice& v = start(0, 2, 0x80000000u);
    // The last frame interpolates towards the zero after the end.
    EXPECT_EQ(mix(4), (std::vector<float>{3500, 2000, 0, 0}));
    EXPECT_EQ(v.sample, nullptr);
    // A stopped voice has its sample cleared and its position reset to 0, and later calls leave
    // the output untouched.
    EXPECT_EQ(v.position, 0);
    EXPECT_EQ(mix(2), (std::vector<float>{0, 0}));
}

TEST_F(MixerTest, EmptySampleStopsWithoutReading) {
    Voice& v = voices[5];
    // A slot other than 0, given a gain but no position or step, checks that a zero-length sample
    // is dropped before any value is read.
    v.sample = &emptySample;
    v.targetLeft = 100;
    EXPECT_EQ(mix(3), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(v.sample, nullptr);
}

TEST_F(MixerTest, RampReachesTargetAfter128FramesAcrossCalls) {
    makeSample(2, kLoopForward, 0, 2);
    Voice& v = start(0, 0);
    v.targetLeft = kGainOne;
    v.targetRight = kGainOne / 2;
    v.currentLeft = 0;
    v.currentRight = 0;
    // rampTargetLeft differing from targetLeft starts a ramp, while start sets them equal so none
    // runs.
    v.rampTargetLeft = 0;
    std::vector<float> all;
    for (std::int32_t frames : {50, 50, 50}) {
        const std::vector<float> part = mix(frames);
        all.insert(all.end(), part.begin(), part.end());
        // The ramp counts down across calls: 78 after 50 frames, 28 after 100, then 0 rather than
        // negative.
        EXPECT_EQ(v.rampFrames, std::max(0, 128 - static_cast<std::int32_t>(all.size())));
    }
    EXPECT_EQ(v.currentLeft, kGainOne);
    EXPECT_EQ(v.currentRight, kGainOne / 2);
    // Frame 0 is mixed at the starting gain 0.
    EXPECT_EQ(all[0], 0.0f);
    EXPECT_EQ(v.rampStepLeft, 0.0f);
    // The loop alternates 1000 and 2000. Frame 1 is 2000 at 1/128 of full gain, 15.625, and frame
    // 3 is 2000 * 3/128 = 46.875.
    EXPECT_EQ(all[1], 15.625f);
    EXPECT_EQ(all[3], 46.875f);
    for (std::size_t i = 1; i < 128; ++i) EXPECT_GT(std::fabs(all[i]), 0.0f) << i;
    EXPECT_LT(all[1], all[3]);  // rising (the values alternate 1000, 2000)
    // After the ramp the gain is the target's.
    EXPECT_EQ(all[128], 1000.0f);
    EXPECT_EQ(all[129], 2000.0f);
}

// Moving voices on unmixed must leave every voice exactly as mixing leaves it, or a seek would play
// from a different point of a sample or with different gains.
TEST_F(MixerTest, AdvancingUnmixedLeavesTheVoicesAsMixingDoes) {
    struct Case {
        const char* what;
        std::uint8_t loopType;
        std::uint32_t length, loopStart, loopLength;
        std::int32_t stepInteger;
        std::uint32_t stepFraction;
        bool ramp;
        // Three call lengths, run one after another on the same voice.
        std::int32_t frames[3];
    };
    const Case cases[] = {
        {"a ramp cut by the ends of calls", kLoopForward, 2, 0, 2, 1, 0, true, {50, 37, 90}},
        {"a forward loop at a fractional step", kLoopForward, 40, 10, 30, 2, 0x9000000u, false, {300, 1, 77}},
        {"a ping-pong loop during a ramp", kLoopPingPong, 30, 5, 20, 1, 0x40000000u, true, {60, 61, 500}},
        {"an unlooped end", kLoopNone, 100, 0, 0, 3, 0, true, {20, 20, 200}},
    };
    for (const Case& c : cases) {
        // Pass 0 mixes and pass 1 only advances; each keeps a copy of voice 0 taken after its
        // three calls.
        Voice mixed{};
        Voice advanced{};
        for (int pass = 0; pass < 2; ++pass) {
            // Both passes rebuild the same sample and voice, so any difference comes from the
            // mixing call alone.
            resetVoices();
            makeSample(c.length, c.loopType, c.loopStart, c.loopLength);
            Voice& v = start(0, 1, 0, c.stepInteger, c.stepFraction);
            if (c.ramp) {
                // Gains in steps of 1 << 15, with the left starting low and the right starting
                // high, so both directions of ramp are taken.
                v.targetLeft = 200 << 15;
                v.targetRight = 77 << 15;
                v.currentLeft = 3 << 15;
                v.currentRight = 250 << 15;
                v.rampTargetLeft = 0;
            }
            for (std::int32_t frames : c.frames) {
                if (pass == 0) {
                    mix(frames);
                } else {
                    advanceVoices(frames);
                }
            }
            (pass == 0 ? mixed : advanced) = voices[0];
        }
        // Compared byte for byte, so every field, the ramp's counters and steps included, must
        // match.
        EXPECT_EQ(std::memcmp(&mixed, &advanced, sizeof(Voice)), 0) << c.what;
        // Rules out a pass in which neither call moved the voice, which would make the comparison
        // trivially equal.
        EXPECT_TRUE(mixed.position != 1 || mixed.sample == nullptr) << c.what << ": the voice did not move";
    }
}

// Every mixing path this processor has, each held on its own for whole runs (with the narrower ones
// only for the frames left over), so that the wide paths do not hide the others.
std::vector<MixPath> availablePaths() {
    // Paths are probed in a fixed order, and only those mixPathAvailable reports are kept.
    std::vector<MixPath> paths;
    for (MixPath path : {MixPath::scalar, MixPath::sse2, MixPath::avx, MixPath::avx512}) {
        if (mixPathAvailable(path)) paths.push_back(path);
    }
    return paths;
}

const char* pathName(MixPath path) {
    switch (path) {
        case MixPath::scalar: return "scalar";
        case MixPath::sse2: return "SSE2";
        case MixPath::avx: return "AVX";
        case MixPath::avx512: return "AVX-512";
        default: return "automatic";
    }
}

// Scales an integer gain to a float factor: kGainOne becomes 1.0.
constexpr double kGainUnit = 1.0 / kGainOne;

TEST_F(MixerTest, ForcingAPathTakesOnlyTheOnesThisProcessorHas) {
    // Scalar must always be available. Every other path can be forced exactly when it is
    // available, and automatic can always be set again.
    EXPECT_TRUE(mixPathAvailable(MixPath::scalar));
    EXPECT_TRUE(setMixPath(MixPath::scalar));
    for (MixPath path : {MixPath::sse2, MixPath::avx, MixPath::avx512}) {
        EXPECT_EQ(setMixPath(path), mixPathAvailable(path)) << pathName(path);
    }
    EXPECT_TRUE(setMixPath(MixPath::automatic));
}

TEST_F(MixerTest, LongRunsGiveTheFormulaExactly) {
    // Long chunks go through the mixer's vector paths (eight, four and two frames at a time, then
    // single frames); every frame must still be exactly float(dest + x * gain) with
    // x = s0 + (fraction / 2 x 2^-31)(s1 - s0) in double precision, forward and backward, at steps
    // below and above one value per frame, on every path. The calls' lengths leave rests of every size.
    struct Case {
        const char* what;
        std::int32_t position;
        std::int32_t direction;
        std::int32_t stepInteger;
        std::uint32_t stepFraction;
    };
    const Case cases[] = {
        {"forward, 0.42 per frame", 5, kForward, 0, 0x6b3a1234u},
        {"forward, 2.71 per frame", 5, kForward, 2, 0xb5c28f5cu},
        {"backward, 0.42 per frame", 2900, kBackward, 0, 0x6b3a1234u},
        {"backward, 1.3 per frame", 2900, kBackward, 1, 0x4ccccccdu},
    };
    // 1047 frames in all. The lengths leave rests of every size below eight for the grouped paths.
    const std::int32_t calls[] = {13, 1001, 6, 7, 3, 12, 5};
    std::int32_t frames = 0;
    for (const std::int32_t n : calls) frames += n;
    // Gains that need every bit of a float: 0.4940... and 0.0179...
    const std::int32_t targetLeft = 8288391, targetRight = 300007;
    for (const MixPath path : availablePaths()) {
        ASSERT_TRUE(setMixPath(path));
        for (const Case& c : cases) {
            resetVoices();
            // From the start positions at these steps the 1047 frames stay between 1539 and 2843,
            // inside the 3000 values. The reference can therefore step in a straight line without
            // modelling reflection.
            makeSample(3000, kLoopPingPong, 0, 3000);
            // Scrambled values over the whole int16 range, so interpolation errors show up in the
            // low bits.
            for (std::size_t i = 0; i < 3000; ++i) data[i] = static_cast<std::int16_t>((i * 7919) % 65536 - 32768);
            Voice& v = start(0, c.position, 0x9abcdef1u, c.stepInteger, c.stepFraction);
            v.direction = c.direction;
            v.targetLeft = v.rampTargetLeft = v.currentLeft = targetLeft;
            v.targetRight = v.rampTargetRight = v.currentRight = targetRight;
            std::vector<float> out(2 * static_cast<std::size_t>(frames));
            // The left channel starts non-zero to check that the mixer adds into the buffer rather
            // than overwriting it.
            for (std::int32_t i = 0; i < frames; ++i) out[2 * static_cast<std::size_t>(i)] = static_cast<float>(i) * 0.37f;
            std::vector<float> want = out;
            // Each gain is rounded to float first, then widened, because the exact result depends
            // on float gains multiplied in double.
            const double gl = static_cast<float>(targetLeft * kGainUnit);
            const double gr = static_cast<float>(targetRight * kGainUnit);
            // Position and step are 32.32 fixed point: the whole index in the high word and the
            // fraction in the low word.
            const std::uint64_t step = (static_cast<std::uint64_t>(c.stepInteger) << 32) | c.stepFraction;
            std::uint64_t p = (static_cast<std::uint64_t>(c.position) << 32) | 0x9abcdef1u;
            for (std::int32_t i = 0; i < frames; ++i) {
                const auto index = static_cast<std::size_t>(p >> 32);
                // Only the fraction's top 31 bits count: 0x9abcdef1 becomes 0x4d5e6f78 / 2^31,
                // about 0.604.
                const double t = static_cast<double>(static_cast<std::uint32_t>(p) >> 1) / 2147483648.0;
                const double x = data[index] + t * (static_cast<double>(data[index + 1]) - data[index]);
                want[2 * i] = static_cast<float>(want[2 * i] + x * gl);
                want[2 * i + 1] = static_cast<float>(want[2 * i + 1] + x * gr);
                p = c.direction == kForward ? p + step : p - step;
            }
            std::int32_t at = 0;
            for (const std::int32_t n : calls) {
                // Consecutive calls write consecutive slices of the buffer, so the voice's state
                // must carry exactly from one call into the next.
                mixVoices(out.data() + 2 * static_cast<std::size_t>(at), n);
                at += n;
            }
            for (std::size_t i = 0; i < out.size(); ++i) {
                ASSERT_EQ(out[i], want[i]) << pathName(path) << ", " << c.what << ", float " << i;
            }
            // After all frames the voice's 32.32 position must equal the reference's, with no
            // drift from grouped stepping.
            EXPECT_EQ((static_cast<std::uint64_t>(v.position) << 32) | v.fraction, p) << pathName(path) << ", " << c.what;
        }
    }
}

TEST_F(MixerTest, RampsGiveTheFormulaExactly) {
    // A ramp in pieces of 13, 37, 50 and 50 frames (vector groups of eight and four and scalar rests):
    // every frame is float(dest + x * c) and c steps as float(c + step), whichever path mixed it.
    const std::int32_t fromLeft = 40 << 15, fromRight = 90 << 15;
    const std::int32_t toLeft = 201 << 15, toRight = 13 << 15;
    for (const MixPath path : availablePaths()) {
        ASSERT_TRUE(setMixPath(path));
        resetVoices();
        makeSample(3000);
        for (std::size_t i = 0; i < 3000; ++i) data[i] = static_cast<std::int16_t>((i * 7919) % 65536 - 32768);
        Voice& v = start(0, 5, 0x9abcdef1u, 0, 0x6b3a1234u);
        v.targetLeft = toLeft;
        v.targetRight = toRight;
        v.currentLeft = fromLeft;
        v.currentRight = fromRight;
        v.rampTargetLeft = 0;
        std::vector<float> out(2 * 150);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(i) * 0.37f;
        std::vector<float> want = out;
        // 1/128 is exact in float. The ramp step is the gain difference times this, rounded once
        // to float.
        const double reciprocal = static_cast<double>(1.0f / 128.0f);
        const float stepLeft = static_cast<float>((toLeft - fromLeft) * kGainUnit * reciprocal);
        const float stepRight = static_cast<float>((toRight - fromRight) * kGainUnit * reciprocal);
        float cl = static_cast<float>(fromLeft * kGainUnit);
        float cr = static_cast<float>(fromRight * kGainUnit);
        std::uint64_t p = (std::uint64_t{5} << 32) | 0x9abcdef1u;
        for (std::size_t i = 0; i < 150; ++i) {
            // Each call starts again from the ramp's progress stored in whole gain units.
            if (i == 13 || i == 50 || i == 100) {
                cl = static_cast<float>(std::lround(static_cast<double>(cl) * kGainOne) * kGainUnit);
                cr = static_cast<float>(std::lround(static_cast<double>(cr) * kGainOne) * kGainUnit);
            }
            const auto index = static_cast<std::size_t>(p >> 32);
            const double t = static_cast<double>(static_cast<std::uint32_t>(p) >> 1) / 2147483648.0;
            const double x = data[index] + t * (static_cast<double>(data[index + 1]) - data[index]);
            // The ramp lasts 128 frames, and the 22 frames after it use the target gains exactly.
            const bool ramp = i < 128;
            const double gl = ramp ? cl : static_cast<float>(toLeft * kGainUnit);
            const double gr = ramp ? cr : static_cast<float>(toRight * kGainUnit);
            want[2 * i] = static_cast<float>(want[2 * i] + x * gl);
            want[2 * i + 1] = static_cast<float>(want[2 * i + 1] + x * gr);
            // The current gain advances by adding the float step in double and rounding back to
            // float, once per frame.
            cl = static_cast<float>(static_cast<double>(cl) + stepLeft);
            cr = static_cast<float>(static_cast<double>(cr) + stepRight);
            p += 0x6b3a1234u;
        }
        // 13 + 37 + 50 + 50 = 150 frames, split so that ramp state passes through each call
        // boundary.
        mixVoices(out.data(), 13);
        mixVoices(out.data() + 2 * 13, 37);
        for (std::size_t at = 50; at < 150; at += 50) mixVoices(out.data() + 2 * at, 50);
        for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], want[i]) << pathName(path) << ", float " << i;
    }
}

TEST_F(MixerTest, UnrolledShortLoopsSoundTheSameToTheBit) {
    // A short forward loop after a few values, played from the sample and from its unrolled copy:
    // every float the same, in calls of all sizes, at steps below one value per frame and above the
    // loop's length, with a ramp that runs across loop ends.
    struct Case {
        const char* what;
        std::uint32_t loopStart, loopLength;
        std::int32_t stepInteger;
        std::uint32_t stepFraction;
    };
    const Case cases[] = {
        {"26-value loop, 0.19 per frame", 5, 26, 0, 0x30a0c3d1u},
        {"64-value loop, 1.7 per frame", 0, 64, 1, 0xb3333333u},
        {"7-value loop, 9.3 per frame", 3, 7, 9, 0x4ccccccdu},
        {"1000-value loop, 0.5 per frame", 10, 1000, 0, 0x80000000u},
    };
    const std::int32_t calls[] = {1, 700, 3, 2000, 13, 5000, 128, 9};
    for (const Case& c : cases) {
        std::vector<float> outs[2];
        // Positions are compared as a place within the loop, since the unrolled copy may sit on a
        // different repetition.
        std::int64_t positions[2];
        for (int pass = 0; pass < 2; ++pass) {
            resetVoices();
            makeSample(c.loopStart + c.loopLength + 20, kLoopForward, c.loopStart, c.loopLength);
            for (std::size_t i = 0; i < sample.length; ++i) data[i] = static_cast<std::int16_t>((i * 7919) % 65536 - 32768);
            setSampleLoop(&sample, kLoopForward, c.loopStart, c.loopLength);
            if (pass == 1) {
                unrollLoop(sample);
                ASSERT_NE(sample.unrolledData, nullptr) << c.what;
                // The copy must be at least kUnrolledLoop long and a whole number of loops, so
                // each copy ends on a loop boundary.
                EXPECT_GE(sample.unrolledLoopLength, kUnrolledLoop) << c.what;
                EXPECT_EQ(sample.unrolledLoopLength % c.loopLength, 0u) << c.what;
            }
            Voice& v = start(0, 0, 0, c.stepInteger, c.stepFraction);
            v.targetLeft = 201 << 15;
            v.targetRight = 13 << 15;
            v.currentLeft = 40 << 15;
            v.currentRight = 90 << 15;
            v.rampTargetLeft = 0;
            for (const std::int32_t n : calls) {
                // Pre-filled with 0.25 so any difference in how each pass adds shows up.
                std::vector<float> out(2 * static_cast<std::size_t>(n), 0.25f);
                mixVoices(out.data(), n);
                outs[pass].insert(outs[pass].end(), out.begin(), out.end());
                // The 128-frame call comes 7717 frames in, long after the first ramp ended.
                // Changing the target here starts a second ramp in the next call.
                if (n == 128) v.targetLeft = 7 << 15;  // a second ramp
            }
            // Position taken relative to the loop start as 32.32 and reduced by the loop length.
            // With a 7-value loop, index 3 + 9 and index 3 + 2 both give 2.
            positions[pass] = ((static_cast<std::int64_t>(v.position) - c.loopStart) << 32 | v.fraction) %
                              (static_cast<std::int64_t>(c.loopLength) << 32);
            // Dropped at the end of each pass, so the next pass and case start from the plain
            // sample.
            dropUnrolledLoop(sample);
        }
        ASSERT_EQ(outs[0].size(), outs[1].size());
        for (std::size_t i = 0; i < outs[0].size(); ++i) ASSERT_EQ(outs[0][i], outs[1][i]) << c.what << ", float " << i;
        EXPECT_EQ(positions[0], positions[1]) << c.what << ": the same place in the loop";
    }
    // Long loops, ping-pong loops and unlooped samples keep playing their own data.
    for (const std::uint8_t type : {kLoopPingPong, kLoopNone}) {
        makeSample(100, type, 10, 50);
        unrollLoop(sample);
        EXPECT_EQ(sample.unrolledData, nullptr);
    }
    // A forward loop as long as kShortLoop is left un-unrolled too.
    makeSample(3000, kLoopForward, 0, kShortLoop);
    unrollLoop(sample);
    EXPECT_EQ(sample.unrolledData, nullptr);
}

TEST_F(MixerTest, SilentVoiceStillAdvances) {
    makeSample(100);
    Voice& v = start(0, 0, 0, 2, 0);
    v.targetLeft = v.rampTargetLeft = 0;
    v.currentLeft = 0;
    EXPECT_EQ(mix(10), std::vector<float>(10, 0.0f));
    // At gain 0 the voice still moves 2 values per frame: 20 after 10 frames.
    EXPECT_EQ(v.position, 20);
}

TEST_F(MixerTest, OnlyTheFirst64VoicesAreMixed) {
    makeSample(10, kLoopForward, 0, 10);
    // Slots 64 and 200 are set up but add nothing; slot 63 is mixed.
    start(64, 0);
    start(200, 0);
    EXPECT_EQ(mix(2), (std::vector<float>{0, 0}));
    start(63, 0);
    EXPECT_EQ(mix(2), (std::vector<float>{1000, 2000}));
}

TEST(ToPcm16Test, EveryPathConvertsAlike) {
    // Long runs through each path (16, 8 and single values at a time) give the scalar loop's values.
    std::vector<float> in(1000);
    // Values run from -40625 up past 40000, crossing both clipping limits, with half steps from i
    // % 7 that test rounding.
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>((static_cast<double>(i) - 500) * 81.25 + (i % 7) * 0.5);
    // Large values at 3 and 17 put out-of-range inputs inside the first vector groups.
    in[3] = 40000.0f;
    in[17] = -40000.0f;
    std::vector<std::int16_t> want(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        // The reference clamps in double, then rounds with lrint, which rounds half to even under
        // the default rounding mode.
        want[i] = static_cast<std::int16_t>(std::lrint(std::fmax(std::fmin(static_cast<double>(in[i]), 32767), -32768)));
    }
    for (MixPath path : {MixPath::scalar, MixPath::sse2, MixPath::avx, MixPath::avx512}) {
        if (!setMixPath(path)) continue;
        std::vector<std::int16_t> out(in.size());
        // The count is in stereo frames: 499 frames convert 998 values, and index 998 must stay 0.
        toPcm16(out.data(), in.data(), 499);  // 998 values: rests of every path
        for (std::size_t i = 0; i < 998; ++i) ASSERT_EQ(out[i], want[i]) << static_cast<int>(path) << ", value " << i;
        EXPECT_EQ(out[998], 0);
    }
    setMixPath(MixPath::automatic);
}

TEST(ToPcm16Test, RoundsHalfToEvenAndClips) {
    const float in[] = {40000.0f, -40000.0f, 2.5f, 3.5f, -2.5f, 0.49f, -0.5f, 32767.4f, -32768.0f, 1.5f};
    // Halves go to the even neighbour: 2.5 to 2, 3.5 to 4, -2.5 to -2, 1.5 to 2. 32767.4 clips to
    // 32767.
    const std::int16_t want[] = {32767, -32768, 2, 4, -2, 0, 0, 32767, -32768, 2};
    std::int16_t out[10] = {};
    toPcm16(out, in, 5);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], want[i]) << in[i];
    std::int16_t untouched[2] = {9, 9};
    // A zero count leaves the destination as it was. The null destination call only has to return.
    toPcm16(untouched, in, 0);
    toPcm16(nullptr, in, 1);
    EXPECT_EQ(untouched[0], 9);
}

}  // namespace
}  // namespace vandrix
