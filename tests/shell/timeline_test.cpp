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
