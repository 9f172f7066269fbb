#include <cstring>

#include "music_fixture.h"

namespace vandrix {
namespace {

class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetVoices();
        std::memset(static_cast<void*>(&ch), 0, sizeof ch);
        ch.voice = &voices[3];
        std::memset(static_cast<void*>(&song), 0, sizeof song);
        song.flags = 1;
        song.globalVolume = 64;
        sample.length = 100;
        sample.loopLength = 100;
        sample.loopType = kLoopNone;
        sample.volume = 64;
        sample.panning = 128;
    }
    Channel ch{};
    Song song{};
    Sample sample{};
};

TEST_F(ChannelTest, SineWaveOfVibratoAndTremolo) {
    const std::int32_t table[17] = {0, 25, 49, 74, 97, 120, 142, 162, 181, 197, 212, 225, 236, 244, 251, 254, 255};
    for (int pos = -32; pos <= -1; ++pos) {
        // Tremolo at depth 64 with room below the volume gives the wave value itself.
        ch.tremoloPos = static_cast<std::int8_t>(pos);
        ch.tremoloDepth = 64;
        ch.volume = 1000;
        applyTremolo(ch);
        const int k = -pos <= 16 ? -pos : 32 + pos;
        EXPECT_EQ(ch.volumeDelta, -table[k]) << "position " << pos;
    }
    ch.vibratoPos = 16;
    ch.vibratoDepth = 15;
    applyVibrato(ch);
    EXPECT_EQ(ch.periodDelta, -116);
    ch.vibratoPos = -16;
    applyVibrato(ch);
    EXPECT_EQ(ch.periodDelta, 116);
}

TEST_F(ChannelTest, VibratoPhaseWrapsAt32) {
    ch.vibratoPos = 28;
    ch.vibratoSpeed = 6;
    advanceVibrato(ch);
    EXPECT_EQ(ch.vibratoPos, -30);
    ch.waveControl = 1;  // ramp
    ch.vibratoDepth = 8;
    ch.vibratoPos = -30;
    applyVibrato(ch);
    EXPECT_EQ(ch.periodDelta, (((255 - ((-30 * 8) & 0xff)) * 8) >> 5) & ~3);
}

TEST_F(ChannelTest, AmigaPeriods) {
    struct Case {
        std::int32_t note, finetune, period;
    };
    const Case cases[] = {{48, 0, 1712}, {51, 0, 1439}, {55, 0, 1142}, {36, 0, 3424}, {48, -16, 1724}, {48, 16, 1700}};
    for (const Case& c : cases) EXPECT_EQ(amigaPeriod(c.note, c.finetune), c.period) << c.note << " " << c.finetune;
}

TEST_F(ChannelTest, VolumeAndPanningTargets) {
    struct Case {
        std::int32_t panning, left, right;
    };
    // 0 is left and 255 right, as in every XM player; full volume gives a gain of 1/2 on each side at
    // the centre (127/510 and 128/510 of kGainOne) and 1/2 on one side at the edges.
    const Case cases[] = {{128, 4177855, 4210752}, {0, 8388608, 0}, {255, 0, 8388608}, {64, 6283231, 2105376}};
    for (const Case& c : cases) {
        ch.volume = 64;
        ch.envVolume = 64;
        ch.envPanning = 32;
        ch.fadeVolume = 65536;
        ch.panning = c.panning;
        ch.updateFlags = kUpdateVolume | kUpdatePanning;
        updateVoice(ch, &sample, song);
        EXPECT_EQ(ch.voice->volume, kGainOne);
        EXPECT_EQ(ch.voice->targetLeft, c.left) << "panning " << c.panning;
        EXPECT_EQ(ch.voice->targetRight, c.right) << "panning " << c.panning;
    }
    // The panning envelope swings the panning around its position, less so near the sides.
    ch.panning = 128;
    ch.envPanning = 64;
    ch.updateFlags = kUpdatePanning;
    updateVoice(ch, &sample, song);
    EXPECT_EQ(ch.voice->panning, 255);  // 128 + 4 x 32, held at the right side
    ch.panning = 64;
    ch.envPanning = 0;
    ch.updateFlags = kUpdatePanning;
    updateVoice(ch, &sample, song);
    EXPECT_EQ(ch.voice->panning, 0);
}

TEST_F(ChannelTest, QuietLevelsKeepTheirShareOfTheGain) {
    // Each of the four levels scales the voice's volume in proportion, from full down to its last
    // step: volume 1 of 64 sounds at 1/64, and a fade keeps falling in even steps until it ends.
    struct Case {
        const char* what;
        std::int32_t volume, envelope, fade, global;
        std::int32_t want;
    };
    const Case cases[] = {
        {"volume 1", 1, 64, 65536, 64, kGainOne / 64},
        {"volume 2", 2, 64, 65536, 64, kGainOne / 32},
        {"envelope 1", 64, 1, 65536, 64, kGainOne / 64},
        {"global volume 1", 64, 64, 65536, 1, kGainOne / 64},
        {"the last step of a fade", 64, 64, 1, 64, kGainOne / 65536},
        {"everything at 1", 1, 1, 65536, 1, kGainOne / (64 * 64 * 64)},
        {"a fade at 3/4 with volume 3", 3, 64, 49152, 64, kGainOne / 64 * 3 / 4 * 3},
    };
    for (const Case& c : cases) {
        ch.volume = c.volume;
        ch.envVolume = c.envelope;
        ch.fadeVolume = c.fade;
        song.globalVolume = c.global;
        ch.panning = 128;
        ch.envPanning = 32;
        ch.updateFlags = kUpdateVolume | kUpdatePanning;
        updateVoice(ch, &sample, song);
        EXPECT_EQ(ch.voice->volume, c.want) << c.what;
        // Both sides sound, in the panning's proportion.
        EXPECT_EQ(ch.voice->targetLeft, static_cast<std::int64_t>(c.want) * 127 / 510) << c.what;
        EXPECT_EQ(ch.voice->targetRight, static_cast<std::int64_t>(c.want) * 128 / 510) << c.what;
        EXPECT_GT(ch.voice->targetLeft, 0) << c.what;
    }
}

TEST_F(ChannelTest, FrequencyStep) {
    ch.period = 4608;
    ch.updateFlags = kUpdateFrequency;
    updateVoice(ch, &sample, song);
    EXPECT_EQ(ch.voice->stepInteger, 0);
    EXPECT_EQ(ch.voice->stepFraction, static_cast<std::uint32_t>((std::uint64_t{8363} << 32) / 44100));
    ch.period = 4608 - 768;  // an octave up
    ch.updateFlags = kUpdateFrequency;
    updateVoice(ch, &sample, song);
    EXPECT_EQ(ch.voice->stepFraction, static_cast<std::uint32_t>((std::uint64_t{16726} << 32) / 44100));
    // Far below 100 Hz the step is that of 100 Hz.
    ch.period = 100000;
    ch.updateFlags = kUpdateFrequency;
    updateVoice(ch, &sample, song);
    EXPECT_EQ(ch.voice->stepFraction, static_cast<std::uint32_t>((std::uint64_t{100} << 32) / 44100));
    // A period of 0 leaves the step alone; with the Amiga table that also avoids a division by 0.
    song.flags = 0;
    ch.period = 10;
    ch.periodDelta = -10;
    ch.updateFlags = kUpdateFrequency;
    updateVoice(ch, &sample, song);
    EXPECT_EQ(ch.voice->stepFraction, static_cast<std::uint32_t>((std::uint64_t{100} << 32) / 44100));
    // Far above, the step stays below 256 samples per frame.
    ch.period = 1;
    ch.periodDelta = 0;
    ch.updateFlags = kUpdateFrequency;
    updateVoice(ch, &sample, song);
    EXPECT_EQ(ch.voice->stepInteger, 255);
}

TEST_F(ChannelTest, TriggerWhileSoundingMovesToTheTwinVoice) {
    ch.updateFlags = kUpdateTrigger;
    updateVoice(ch, &sample, song);
    EXPECT_EQ(ch.voice, &voices[3]);
    voices[3].targetLeft = 50;
    voices[3].volume = 100;
    voices[3].position = 40;
    ch.updateFlags = kUpdateTrigger;
    updateVoice(ch, &sample, song);
    EXPECT_EQ(ch.voice, &voices[35]);
    EXPECT_EQ(voices[35].index, 35);
    EXPECT_EQ(voices[35].position, 0);
    EXPECT_EQ(voices[35].currentLeft, 0);
    EXPECT_EQ(voices[3].sample, &sample);  // the old note plays on, fading
    EXPECT_EQ(voices[3].position, 40);
    EXPECT_EQ(voices[3].targetLeft, 0);
    EXPECT_EQ(voices[3].volume, 0);
    ch.updateFlags = kUpdateTrigger;
    updateVoice(ch, &sample, song);
    EXPECT_EQ(ch.voice, &voices[3]);
}

TEST_F(ChannelTest, StartOffsetAndRestart) {
    ch.voice->startOffset = 60;
    ch.updateFlags = kUpdateTrigger;
    updateVoice(ch, &sample, song);
    EXPECT_EQ(ch.voice->position, 60);
    EXPECT_EQ(ch.voice->startOffset, 0u);
    ch.voice->startOffset = 100;  // not below the loop end: from the start
    ch.voice->sample = nullptr;
    ch.updateFlags = kUpdateTrigger;
    updateVoice(ch, &sample, song);
    EXPECT_EQ(ch.voice->position, 0);
    ch.voice->position = 70;
    ch.updateFlags = kUpdateRestart;
    updateVoice(ch, &sample, song);
    EXPECT_EQ(ch.voice->position, 0);
    EXPECT_EQ(ch.voice->sample, &sample);
}

TEST_F(ChannelTest, AutoVibratoSweep) {
    Instrument ins{};
    ins.vibratoType = 1;  // square: 64 then -64
    ins.vibratoDepth = 8;
    ins.vibratoRate = 64;
    std::vector<std::int32_t> full;
    for (int i = 0; i < 4; ++i) {
        ch.periodDelta = 0;
        applyAutoVibrato(ch, ins);
        full.push_back(ch.periodDelta);
    }
    EXPECT_EQ(full, (std::vector<std::int32_t>{8, 8, -8, -8}));
    ch = Channel{};
    ins.vibratoSweep = 4;
    std::vector<std::int32_t> swept;
    for (int i = 0; i < 6; ++i) {
        ch.periodDelta = 0;
        applyAutoVibrato(ch, ins);
        swept.push_back(ch.periodDelta);
    }
    EXPECT_EQ(swept, (std::vector<std::int32_t>{0, 2, -4, -6, 8, 8}));
}

TEST_F(ChannelTest, EnvelopeSustainAndLoop) {
    EnvelopePoint points[12] = {{0, 0}, {2, 64}, {4, 32}, {6, 16}};
    std::int32_t tick = 0, index = 0, value = 0, output = 0, slope = 0;
    std::uint8_t done = 0;
    std::vector<std::int32_t> out;
    // Sustain at point 2, which is also the loop end: the loop (back to point 1) comes first.
    for (int i = 0; i < 9; ++i) {
        stepEnvelope(ch, points, 4, 2, 1, 2, 7, tick, index, value, output, slope, done, kUpdateVolume);
        out.push_back(output);
    }
    EXPECT_EQ(out, (std::vector<std::int32_t>{0, 32, 64, 48, 64, 48, 64, 48, 64}));
    // Released, without the loop: past the sustain to the last point, which ends it.
    tick = index = value = output = slope = 0;
    done = 0;
    ch.keyOff = 1;
    out.clear();
    for (int i = 0; i < 9; ++i) {
        stepEnvelope(ch, points, 4, 2, 1, 2, 3, tick, index, value, output, slope, done, kUpdateVolume);
        out.push_back(output);
    }
    EXPECT_EQ(out, (std::vector<std::int32_t>{0, 32, 64, 48, 32, 24, 16, 16, 16}));
    EXPECT_EQ(done, 1);
}

TEST_F(ChannelTest, TonePortaStopsAtTarget) {
    ch.period = 4600;
    ch.portaTarget = 4500;
    ch.portaSpeed = 10;
    std::vector<std::int32_t> out;
    for (int i = 0; i < 4; ++i) {
        stepTonePorta(ch);
        out.push_back(ch.period);
    }
    EXPECT_EQ(out, (std::vector<std::int32_t>{4560, 4520, 4500, 4500}));
}

}  // namespace
}  // namespace vandrix
