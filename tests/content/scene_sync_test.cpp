// The scene against the song: the camera cuts on the music's bar lines and on its section
// changes, and the story's key actions land on the beat. The grid is read from the song's score
// (its order list, pattern lengths and tempo), walked the way the demo clock hears it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scene/link.h"
#include "scene/loader.h"
#include "score.h"
#include "timeline.h"

namespace vandrix {
namespace {

constexpr int kRowsPerBeat = 4;
constexpr int kRowsPerBar = 16;
constexpr float kFrame = 1.0f / 30.0f;

// The song's rhythm in demo seconds: every beat and every bar line, and where each pattern
// starts (the places where the music changes).
struct Grid {
    std::vector<double> beats, bars, patternStarts;
    double rowSeconds = 0.0;
};

Grid songGrid() {
    std::ifstream in(VANDRIX_SONG_SCORE, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    songtool::Score score;
    std::string error;
    Grid grid;
    if (!songtool::parseScore(text, score, error)) {
        ADD_FAILURE() << error;
        return grid;
    }
    const songtool::Timeline timeline = songtool::walkTimeline(score);
    grid.rowSeconds = timeline.rowSeconds;
    for (std::size_t i = 0; i < timeline.starts.size(); ++i) {
        const songtool::OrderTiming& o = timeline.starts[i];
        const double next = i + 1 < timeline.starts.size() ? timeline.starts[i + 1].demoSeconds : timeline.endSeconds;
        const int rows = score.patterns[static_cast<std::size_t>(o.pattern)].rows;
        grid.patternStarts.push_back(o.demoSeconds);
        // A pattern played through at the song's tempo has its rows evenly spaced; one cut short
        // by a break or held by a fermata gives only its first row.
        const double row = (next - o.demoSeconds) / rows;
        const bool even = std::fabs(row - timeline.rowSeconds) < 0.05 * timeline.rowSeconds;
        for (int r = 0; r < rows; r += kRowsPerBeat) {
            if (r > 0 && !even) break;
            const double t = o.demoSeconds + r * row;
            grid.beats.push_back(t);
            if (r % kRowsPerBar == 0) grid.bars.push_back(t);
        }
    }
    return grid;
}

double distanceTo(const std::vector<double>& lines, double t) {
    double best = 1e9;
    for (double line : lines) best = std::min(best, std::fabs(line - t));
    return best;
}

class SceneSync : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scene = loadScene("test.dmp");
        grid = songGrid();
    }
    static void TearDownTestSuite() { freeScene(&scene); }

    static const SceneObject* named(const char* name) {
        for (int i = 0; i < scene.objectCount; ++i)
            if (std::string(scene.objects[i].name) == name) return &scene.objects[i];
        ADD_FAILURE() << "no object " << name;
        return nullptr;
    }
    // The cuts: the new shot's first view, keyed one frame after the last view of the old one.
    static std::vector<double> cuts() {
        std::vector<double> out;
        for (int i = 0; i < scene.objectCount; ++i) {
            if (scene.objects[i].type != kObjectCamera) continue;
            const Envelope& x = scene.objects[i].channels[kPositionX];
            for (int k = 0; k + 1 < x.keyCount; ++k)
                if (x.keys[k + 1].time - x.keys[k].time < 1.5f * kFrame) out.push_back(x.keys[k + 1].time);
        }
        return out;
    }

    static Scene scene;
    static Grid grid;
};
Scene SceneSync::scene{};
Grid SceneSync::grid{};

TEST_F(SceneSync, TheGridIsTheSongsBarsAndSections) {
    ASSERT_GT(grid.bars.size(), 100u);
    // Four beats to the bar at 136 BPM, heard on the demo clock.
    EXPECT_NEAR(grid.rowSeconds * kRowsPerBar, 1.67, 0.02);
    for (double section : {8.99, 75.91, 89.30, 154.96, 175.04, 195.12, 197.94})
        EXPECT_LT(distanceTo(grid.patternStarts, section), 0.05) << section;
}

// Every cut within 0.05 s of a bar line, and a cut on each change of the music's section.
TEST_F(SceneSync, CutsFallOnBarLinesAndOnTheSectionChanges) {
    const std::vector<double> cutTimes = cuts();
    ASSERT_GE(cutTimes.size(), 12u);
    double sum = 0.0;
    for (double t : cutTimes) {
        const double d = distanceTo(grid.bars, t);
        sum += d;
        std::printf("cut at %7.3f s: %.3f s from a bar line\n", t, d);
        EXPECT_LE(d, 0.05) << "cut at " << t << " s";
    }
    std::printf("mean distance to a bar line %.3f s over %zu cuts\n", sum / cutTimes.size(), cutTimes.size());
    // The sections the score names (verse, build, climax, outro), and the changes it makes with
    // a new pattern inside them: the breakdown, the turn to B minor and the hit.
    std::ifstream in(VANDRIX_SONG_SCORE, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    songtool::Score score;
    std::string error;
    ASSERT_TRUE(songtool::parseScore(text, score, error)) << error;
    for (const songtool::ScoreSection& s : score.sections) {
        if (s.targetSeconds < 1.0 || s.targetSeconds > 200.0) continue;
        EXPECT_LE(distanceTo(cutTimes, s.targetSeconds), 0.1) << "no cut at the " << s.name << " (" << s.targetSeconds << " s)";
    }
    for (double change : {75.91, 89.30, 195.12})
        EXPECT_LE(distanceTo(cutTimes, change), 0.05) << "no cut at the change at " << change << " s";
}

// The story's key actions on the music: the gripper closes on the parcel and sets it down on a
// bar line, and each stroke of the wave ends on a beat.
TEST_F(SceneSync, KeyActionsLandOnTheBeat) {
    const SceneObject* finger = named("r_finger");
    const SceneObject* shoulder = named("shoulder_r");
    ASSERT_NE(finger, nullptr);
    ASSERT_NE(shoulder, nullptr);
    // The left finger (the first one in the list) closes by moving to a larger x.
    const Envelope& grip = finger->channels[kPositionX];
    double closed = -1.0;
    for (int k = 1; k < grip.keyCount && closed < 0; ++k)
        if (grip.keys[k].value > grip.keys[k - 1].value && grip.keys[k - 1].time > 150.0f) closed = grip.keys[k].time;
    ASSERT_GT(closed, 0.0) << "the fingers never close";
    EXPECT_LE(distanceTo(grid.bars, closed), 0.05) << "the grasp at " << closed << " s";

    // The arm's poses after the grasp: the one that puts the parcel on the bed, then the waves
    // (the shoulder raised above the head, pitch below -110 degrees).
    const Envelope& pitch = shoulder->channels[kPitch];
    int waves = 0;
    double setDown = -1.0;
    for (int k = 1; k < pitch.keyCount; ++k) {
        const EnvelopeKey& key = pitch.keys[k];
        if (key.time < closed + 1.0) continue;
        const double degrees = key.value * 180.0 / 3.14159265358979;
        if (setDown < 0 && degrees < -70.0 && degrees > -90.0) setDown = key.time;
        if (degrees < -110.0) {
            ++waves;
            EXPECT_LE(distanceTo(grid.beats, key.time), 0.05) << "wave stroke at " << key.time << " s";
        }
    }
    ASSERT_GT(setDown, 0.0) << "no set-down pose";
    EXPECT_LE(distanceTo(grid.bars, setDown), 0.05) << "the set-down at " << setDown << " s";
    EXPECT_GE(waves, 4);
}

}  // namespace
}  // namespace vandrix
