// The whole demo offline: the driver's timeline, with the music on the output's manual device, runs
// the 224 seconds and ends by itself after the first frame at 224 seconds or later.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "music/output.h"
#include "platform/display.h"
#include "platform/offline/display_offline.h"
#include "png_writer.h"
#include "shell/demo.h"

namespace vandrix {
namespace {

// Asks the demo to quit if it has not ended within the given time, so that a clock that never
// advances fails the test instead of hanging it.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
                  fired_ = true;
                  offlineRequestQuit();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        done_.notify_one();
        thread_.join();
    }
    bool fired() const { return fired_; }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

// Each frame moves the manual device on by a tenth of a second of sound (runDemo moves it a
// sixtieth), so that the whole timeline takes some 2400 frames.
constexpr std::uint32_t framesPerStep = 4410;

TEST(DemoTimeline, RunsToTwoHundredTwentyFourSecondsAndEndsByItself) {
    static DemoState state;
    ASSERT_TRUE(openDemo(&state));
    ASSERT_TRUE(musicStart());
    ASSERT_EQ(outputDevice(), OutputDevice::manual) << "the offline build has no sound device";
    startDemoClock(&state);
    bool ended = false;
    bool watchdogFired = false;
    {
        Watchdog watchdog(std::chrono::seconds(400));
        while (displayPoll() != DisplayPoll::quit) {
            advanceOutput(framesPerStep);
            if (!demoStep(&state)) {
                ended = true;
                break;
            }
        }
        watchdogFired = watchdog.fired();
    }
    musicStop();
    closeDemo(&state);
    ASSERT_FALSE(watchdogFired) << "the demo did not end by itself";
    EXPECT_TRUE(ended);

    // The song time runs at about 0.95 of the sound's, so 224 s of demo time take some 2360
    // frames of a tenth of a second of sound each.
    const long frames = offlineFrameCount();
    EXPECT_GT(frames, 224L * 10);
    EXPECT_LT(frames, 224L * 10 * 11 / 10);

    // The last frame shown is the one at 224 s or just after, left on screen while the demo shuts
    // down: it stays black after the fade instead of showing the held scene again.
    const std::uint8_t* pixels = offlineFramePixels();
    ASSERT_NE(pixels, nullptr) << "the frame is kept until the next open";
    EXPECT_TRUE(testing::writePng(testing::testOutputPath("timeline_last_frame.png"), pixels, displayWidth,
                                  displayHeight));
    long dark = 0;
    for (int y = pictureAreaY; y < upperBarY; ++y)
        for (int x = 0; x < displayWidth; ++x) {
            const std::uint8_t* p = pixels + (static_cast<std::size_t>(y) * displayWidth + x) * 4;
            if (p[0] == 0 && p[1] == 0 && p[2] == 0) ++dark;
        }
    EXPECT_EQ(dark, static_cast<long>(displayWidth) * pictureAreaHeight);
}

}  // namespace
}  // namespace vandrix

namespace vandrix {
namespace {

// The block a seek lands on is the first one heard at the demo time asked for or later: the clock
// of the block before it still shows an earlier time.
TEST(DemoSeek, LandsOnTheFirstBlockAtTheTimeOrLater) {
    static DemoState state;
    ASSERT_TRUE(musicStart());
    startDemoClock(&state);
    const float atStart = demoTime(&state);
    const float times[] = {0.0f, -3.0f, 0.01f, 5.0f, 37.123f, 100.0f, 223.99f};
    for (float t : times) {
        ASSERT_TRUE(seekDemo(&state, t)) << t;
        const float at = demoTime(&state);
        if (t <= 0.0f) {
            EXPECT_EQ(outputBlock(), 0u) << t << ": the start is the first block";
            EXPECT_EQ(at, atStart) << t;
            continue;
        }
        EXPECT_GE(at, t) << t;
        EXPECT_LT(at, (t > 0.0f ? t : 0.0f) + 0.021f) << t;
        const std::uint64_t block = outputBlock();
        ASSERT_GT(block, 0u) << t;
        ASSERT_TRUE(seekOutputToFrame((block - 1) * 884));
        EXPECT_LT(demoTime(&state), t) << t << ": an earlier block already shows the time";
    }
    musicStop();
}

TEST(DemoSeek, PlaybackKeysPauseJumpAndRestart) {
    static DemoState state;
    ASSERT_TRUE(musicStart());
    startDemoClock(&state);
    ASSERT_TRUE(seekDemo(&state, 50.0f));
    struct Step {
        DisplayKey key;
        float from;  // the demo time after the key lies in [from, from + 0.1): each seek lands within a block
        bool paused;
    };
    const Step steps[] = {
        {DisplayKey::forward, 55.0f, false}, {DisplayKey::pause, 55.0f, true},  {DisplayKey::back, 50.0f, true},
        {DisplayKey::back, 45.0f, true},     {DisplayKey::pause, 45.0f, false}, {DisplayKey::restart, -0.001f, false},
        {DisplayKey::back, -0.001f, false},  {DisplayKey::none, -0.001f, false},
    };
    for (const Step& s : steps) {
        applyDemoKey(&state, s.key);
        const float t = demoTime(&state);
        EXPECT_GE(t, s.from) << static_cast<int>(s.key);
        EXPECT_LT(t, s.from + 0.1f) << static_cast<int>(s.key);
        EXPECT_EQ(outputPaused(), s.paused) << static_cast<int>(s.key);
        // While paused the device plays nothing and the time stands.
        advanceOutput(735);
        if (s.paused) {
            EXPECT_EQ(demoTime(&state), t);
        }
    }
    musicStop();
}

// Right near the end lands in the fade's last second instead of past the end, and never goes back.
TEST(DemoSeek, RightNearTheEndLandsInTheFadeAndDoesNotEndTheDemo) {
    static DemoState state;
    ASSERT_TRUE(musicStart());
    startDemoClock(&state);
    const struct {
        float at;    // where the demo is
        float from;  // where Right lands: in [from, from + 0.021)
    } cases[] = {{210.0f, 215.0f}, {218.5f, demoLastJumpTime}, {221.0f, demoLastJumpTime}, {223.5f, 223.5f}};
    for (const auto& c : cases) {
        ASSERT_TRUE(seekDemo(&state, c.at)) << c.at;
        const float before = demoTime(&state);
        applyDemoKey(&state, DisplayKey::forward);
        const float t = demoTime(&state);
        EXPECT_GE(t, c.from) << c.at;
        EXPECT_LT(t, c.from + 0.021f) << c.at;
        EXPECT_GE(t, before) << c.at;
        EXPECT_LT(t, demoEndTime) << c.at << ": Right ended the demo";
    }
    musicStop();
}

}  // namespace
}  // namespace vandrix
