// The Windows program under wine: vandrix.exe (i686) on a virtual X server of 512x384 at 16 bits
// with a PulseAudio null sink as its sound device. It draws the demo, its picture moves on with
// the music clock, its sound reaches the sink, other keys do nothing and Escape ends it with exit
// status 0. On a wider screen that has no 512x384 mode the frame is scaled up at 4:3 between
// black bars. The backend's own checks (win32_check.exe) run under the same wine.
//
// Wine tests share one 32-bit wine prefix under $VANDRIX_TEST_OUTPUT, so they take a file lock
// and run one at a time even when CTest runs tests in parallel.
#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros (None, Bool, ...) that clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "png_writer.h"
#include "process.h"

namespace {

using vandrix::testing::readFile;
using vandrix::testing::spawn;
using vandrix::testing::stop;
using vandrix::testing::waitFor;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Starts a program with extra environment entries, its output appended to `log` (or dropped).
pid_t spawnLogged(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const std::string& log = {}) {
    const int out = open(log.empty() ? "/dev/null" : log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const pid_t pid = spawn(args, env, {}, out, out);
    if (out >= 0) close(out);
    return pid;
}

std::string outputDir() {
    const char* dir = std::getenv("VANDRIX_TEST_OUTPUT");
    return dir != nullptr ? dir : ".";
}

// An RGBA screenshot, rows bottom-up as the demo draws them.
struct Shot {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    const std::uint8_t* at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
    bool black(int x, int y) const { return at(x, y)[0] == 0 && at(x, y)[1] == 0 && at(x, y)[2] == 0; }
    std::size_t colours(int x0, int y0, int x1, int y1) const {
        std::set<std::uint32_t> seen;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                seen.insert(static_cast<std::uint32_t>(at(x, y)[0] << 16 | at(x, y)[1] << 8 | at(x, y)[2]));
        return seen.size();
    }
};

class Wine : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::strlen(VANDRIX_WIN32_PROGRAM) == 0) GTEST_SKIP() << VANDRIX_WIN32_SKIP;
        for (const char* tool :
             {VANDRIX_WINE, VANDRIX_WINESERVER, VANDRIX_XVFB, VANDRIX_XDOTOOL, VANDRIX_PULSEAUDIO, VANDRIX_PAREC}) {
            ASSERT_NE(std::strlen(tool), 0u) << "wine, Xvfb, xdotool or PulseAudio is missing: run scripts/setup test";
        }
        // Not inherited: a wine process outliving its test must not keep the next one waiting.
        lock_ = open((outputDir() + "/wine.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        ASSERT_GE(lock_, 0);
        ASSERT_EQ(flock(lock_, LOCK_EX), 0);

        char dir[] = "/tmp/vandrix-wine-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        runtime_ = dir;
        prefix_ = std::filesystem::absolute(outputDir() + "/wine-prefix").string();
        startPulse();
    }

    void TearDown() override {
        if (!runtime_.empty()) {
            stop(demo_);
            // Ends every wine process of the prefix, the wineserver included.
            const pid_t killer = spawnLogged({VANDRIX_WINESERVER, "-k"}, wineEnv());
            if (waitFor(killer, 20s) == -1) stop(killer);
            if (x_ != nullptr) XCloseDisplay(x_);
            stop(xvfb_);
            stop(pulse_);
            std::error_code ignored;
            std::filesystem::remove_all(runtime_, ignored);
        }
        if (lock_ >= 0) close(lock_);
    }

    std::vector<std::string> wineEnv() const {
        return {"WINEPREFIX=" + prefix_,
                "WINEARCH=win32",
                "WINEDEBUG=-all",
                "WINEDLLOVERRIDES=mscoree,mshtml=",
                "DISPLAY=" + display_,
                "HOME=" + runtime_,
                "XDG_RUNTIME_DIR=" + runtime_,
                "PULSE_SERVER=unix:" + runtime_ + "/pulse/native"};
    }

    void startPulse() {
        pulse_ = spawnLogged({VANDRIX_PULSEAUDIO, "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                        "--use-pid-file=no", "-L", "module-null-sink", "-L", "module-native-protocol-unix"},
                       {"HOME=" + runtime_, "XDG_RUNTIME_DIR=" + runtime_}, outputDir() + "/wine-pulseaudio.log");
        const std::string socket = runtime_ + "/pulse/native";
        const auto until = Clock::now() + 15s;
        struct stat st;
        while (stat(socket.c_str(), &st) != 0 && Clock::now() < until) std::this_thread::sleep_for(50ms);
        ASSERT_EQ(stat(socket.c_str(), &st), 0) << "PulseAudio did not start; see wine-pulseaudio.log";
    }

    // A virtual X server of the given geometry ("512x384x16") on a display number it picks itself.
    void startScreen(const std::string& geometry) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        xvfb_ = spawnLogged(
            {VANDRIX_XVFB, "-displayfd", std::to_string(fds[1]), "-screen", "0", geometry, "-nolisten", "tcp"}, {});
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        display_ = ":" + number;
        x_ = XOpenDisplay(display_.c_str());
        ASSERT_NE(x_, nullptr) << "cannot reach Xvfb on " << display_;
    }

    // Runs a wine command to its end and returns its wait status.
    int runWine(const std::vector<std::string>& args, Clock::duration limit) {
        std::vector<std::string> all{VANDRIX_WINE};
        all.insert(all.end(), args.begin(), args.end());
        const pid_t pid = spawnLogged(all, wineEnv(), outputDir() + "/wine.log");
        const int status = waitFor(pid, limit);
        if (status == -1) stop(pid);
        return status;
    }

    // Makes the wine prefix once: without a window manager, wine must leave the windows to X
    // alone (Managed=N), or destroying the demo's window stalls.
    void preparePrefix() {
        const std::string ready = prefix_ + "/vandrix-ready";
        struct stat st;
        if (stat(ready.c_str(), &st) == 0) return;
        std::error_code ignored;
        std::filesystem::remove_all(prefix_, ignored);
        ASSERT_EQ(runWine({"wineboot", "-i"}, 300s), 0) << "wineboot failed; see wine.log";
        ASSERT_EQ(runWine({"reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/d", "N", "/f"}, 120s),
                  0);
        std::ofstream(ready) << "prepared\n";
    }

    // Starts vandrix.exe with the options; `env` entries come after wine's and override them.
    void startDemo(const std::vector<std::string>& options = {}, const std::vector<std::string>& env = {}) {
        preparePrefix();
        if (HasFatalFailure()) return;
        const std::string log = outputDir() + "/wine-vandrix.log";
        std::error_code ignored;
        std::filesystem::remove(log, ignored);
        std::vector<std::string> all = wineEnv();
        all.insert(all.end(), env.begin(), env.end());
        std::vector<std::string> args = {VANDRIX_WINE, VANDRIX_WIN32_PROGRAM};
        args.insert(args.end(), options.begin(), options.end());
        demo_ = spawnLogged(args, all, log);
        ASSERT_GT(demo_, 0);
    }

    bool demoRunning() {
        int status = 0;
        return waitpid(demo_, &status, WNOHANG) == 0;
    }

    // Waits until a window titled "Vandrix" is shown; its size, or 0x0 after the limit.
    std::pair<int, int> waitForWindow(Clock::duration limit) {
        const auto until = Clock::now() + limit;
        while (Clock::now() < until && demoRunning()) {
            Window root = DefaultRootWindow(x_);
            Window parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            std::pair<int, int> found{0, 0};
            if (XQueryTree(x_, root, &root, &parent, &children, &count) != 0) {
                for (unsigned int i = 0; i < count; ++i) {
                    char* name = nullptr;
                    XWindowAttributes attributes;
                    if (XFetchName(x_, children[i], &name) != 0 && name != nullptr) {
                        if (std::strcmp(name, "Vandrix") == 0 && XGetWindowAttributes(x_, children[i], &attributes) &&
                            attributes.map_state == IsViewable) {
                            found = {attributes.width, attributes.height};
                        }
                        XFree(name);
                    }
                }
                if (children != nullptr) XFree(children);
            }
            if (found.first > 0) return found;
            std::this_thread::sleep_for(100ms);
        }
        return {0, 0};
    }

    Shot screenshot(const std::string& png) {
        Shot shot;
        const Window root = DefaultRootWindow(x_);
        XWindowAttributes attributes;
        XGetWindowAttributes(x_, root, &attributes);
        XImage* image = XGetImage(x_, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
        if (image == nullptr) return shot;
        shot.width = attributes.width;
        shot.height = attributes.height;
        shot.rgba.assign(static_cast<std::size_t>(shot.width) * shot.height * 4, 0);
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                auto channel = [&](unsigned long mask) {
                    int shift = 0;
                    while (mask != 0 && (mask & 1) == 0) {
                        mask >>= 1;
                        ++shift;
                    }
                    return mask == 0 ? 0 : static_cast<int>(((p >> shift) & mask) * 255 / mask);
                };
                std::uint8_t* out = &shot.rgba[(static_cast<std::size_t>(shot.height - 1 - y) * shot.width + x) * 4];
                out[0] = static_cast<std::uint8_t>(channel(image->red_mask));
                out[1] = static_cast<std::uint8_t>(channel(image->green_mask));
                out[2] = static_cast<std::uint8_t>(channel(image->blue_mask));
                out[3] = 255;
            }
        XDestroyImage(image);
        EXPECT_TRUE(vandrix::testing::writePng(vandrix::testing::testOutputPath(png), shot.rgba.data(), shot.width,
                                               shot.height));
        return shot;
    }

    // The loudest sample the null sink plays during about a second.
    int loudestSample() {
        const std::string raw = runtime_ + "/sink.raw";
        const pid_t pid = spawnLogged(
            {VANDRIX_PAREC, "--device=null.monitor", "--format=s16le", "--rate=44100", "--channels=2", "--raw", raw},
            {"HOME=" + runtime_, "XDG_RUNTIME_DIR=" + runtime_});
        std::this_thread::sleep_for(1500ms);
        stop(pid);
        const std::string bytes = readFile(raw);
        int loudest = 0;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const auto v = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                                     static_cast<std::uint8_t>(bytes[i + 1]) << 8);
            loudest = std::max(loudest, std::abs(static_cast<int>(v)));
        }
        return loudest;
    }

    int key(const char* name) {
        const pid_t pid = spawnLogged({VANDRIX_XDOTOOL, "key", name}, {"DISPLAY=" + display_});
        return waitFor(pid, 10s);
    }

    // Escape ends the demo: wine's own exit status is the program's.
    void quitWithEscape() {
        ASSERT_EQ(key("Escape"), 0);
        const int status = waitFor(demo_, 20s);
        ASSERT_NE(status, -1) << "vandrix.exe did not end after Escape";
        demo_ = -1;
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << readFile(outputDir() + "/wine-vandrix.log");
    }

    int lock_ = -1;
    std::string runtime_;
    std::string prefix_;
    std::string display_;
    pid_t xvfb_ = -1;
    pid_t pulse_ = -1;
    pid_t demo_ = -1;
    Display* x_ = nullptr;
};

TEST_F(Wine, DemoDrawsFollowsTheMusicClockAndQuitsOnEscape) {
    startScreen("512x384x16");
    startDemo();
    const auto size = waitForWindow(120s);
    ASSERT_EQ(size, std::make_pair(512, 384)) << "no 512x384 window titled Vandrix; see wine-vandrix.log";
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(demoRunning()) << "vandrix.exe ended early";

    const Shot first = screenshot("wine_screen_first.png");
    ASSERT_EQ(first.width, 512);
    EXPECT_GT(first.colours(0, 42, 512, 341), 10u) << "the picture area is blank";
    int barPixels = 0;
    for (int y = 0; y < 384; ++y)
        for (int x = 0; x < 512; ++x)
            if ((y < 42 || y >= 341) && first.black(x, y)) ++barPixels;
    EXPECT_EQ(barPixels, 512 * 85) << "letterbox bars";

    EXPECT_GT(loudestSample(), 100) << "no sound reaches the PulseAudio sink";

    std::this_thread::sleep_for(2s);
    const Shot later = screenshot("wine_screen_later.png");
    ASSERT_EQ(later.rgba.size(), first.rgba.size());
    int changed = 0;
    for (int y = 42; y < 341; ++y)
        for (int x = 0; x < 512; ++x)
            if (std::memcmp(first.at(x, y), later.at(x, y), 3) != 0) ++changed;
    EXPECT_GT(changed, 500) << "the picture did not move on in about four seconds: the music clock stands still";

    for (const char* other : {"space", "a", "Return"}) EXPECT_EQ(key(other), 0) << other;
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(demoRunning()) << "a key other than Escape ended the demo";
    quitWithEscape();
}

TEST_F(Wine, WideScreenWithoutTheModeShowsTheFrameScaledBetweenBlackBars) {
    startScreen("1280x720x24");
    startDemo();
    const auto size = waitForWindow(120s);
    ASSERT_EQ(size, std::make_pair(1280, 720)) << "the window does not cover the desktop";
    std::this_thread::sleep_for(2s);
    const Shot shot = screenshot("wine_screen_wide.png");
    ASSERT_EQ(shot.width, 1280);
    // 720 rows high at 4:3 is 960 columns wide: 160 black columns on either side.
    int sideBars = 0;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 160; ++x) sideBars += (shot.black(x, y) ? 1 : 0) + (shot.black(1279 - x, y) ? 1 : 0);
    EXPECT_EQ(sideBars, 2 * 160 * 720);
    // The picture area, scaled by 720/384, fills the middle.
    EXPECT_GT(shot.colours(170, 100, 1110, 620), 10u) << "the scaled frame is blank";
    EXPECT_FALSE(shot.black(640, 360));
    quitWithEscape();
}

// Without a sound device (no sound server to reach and wine's audio drivers left out, so waveOut
// does not open) the demo plays silent on time: started at 212 s, its picture moves on and it ends
// by itself when its clock reaches 224 s.
TEST_F(Wine, WithoutASoundDeviceTheDemoPlaysSilentOnTime) {
    startScreen("512x384x16");
    startDemo({"--from", "212"}, {"PULSE_SERVER=unix:" + runtime_ + "/no-such-server",
                                  "WINEDLLOVERRIDES=mscoree,mshtml=;winepulse.drv,winealsa.drv,wineoss.drv=d"});
    const auto size = waitForWindow(120s);
    ASSERT_EQ(size, std::make_pair(512, 384)) << "no 512x384 window titled Vandrix; see wine-vandrix.log";
    EXPECT_EQ(loudestSample(), 0) << "the demo reached the sound server after all";
    const Shot first = screenshot("wine_silent_first.png");
    std::this_thread::sleep_for(2s);
    const Shot later = screenshot("wine_silent_later.png");
    ASSERT_EQ(later.rgba.size(), first.rgba.size());
    int changed = 0;
    for (int y = 42; y < 341; ++y)
        for (int x = 0; x < 512; ++x)
            if (std::memcmp(first.at(x, y), later.at(x, y), 3) != 0) ++changed;
    EXPECT_GT(changed, 500) << "the picture did not move on: the music clock stands still without a sound device";
    const int status = waitFor(demo_, 90s);
    ASSERT_NE(status, -1) << "the demo did not end on its own twelve seconds after 212 s";
    demo_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(outputDir() + "/wine-vandrix.log");
}

// The Windows build has the fixed renderer only: its help lists no other, and asking for the
// shader renderer is a usage error.
TEST_F(Wine, HelpListsOnlyTheRenderersOfTheBuild) {
    startScreen("512x384x16");
    preparePrefix();
    ASSERT_FALSE(HasFatalFailure());
    const std::string log = outputDir() + "/wine.log";
    std::error_code ignored;
    std::filesystem::remove(log, ignored);
    ASSERT_EQ(runWine({VANDRIX_WIN32_PROGRAM, "--help"}, 120s), 0) << readFile(log);
    const std::string help = readFile(log);
    EXPECT_NE(help.find("--renderer fixed"), std::string::npos) << help;
    EXPECT_EQ(help.find("shader"), std::string::npos) << help;
    const int status = runWine({VANDRIX_WIN32_PROGRAM, "--renderer", "shader"}, 120s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << readFile(log);
}

TEST_F(Wine, BackendChecksPass) {
    startScreen("512x384x16");
    preparePrefix();
    ASSERT_FALSE(HasFatalFailure());
    const std::string log = outputDir() + "/wine-win32-check.log";
    std::error_code ignored;
    std::filesystem::remove(log, ignored);
    const pid_t pid = spawnLogged({VANDRIX_WINE, VANDRIX_WIN32_CHECK}, wineEnv(), log);
    const int status = waitFor(pid, 120s);
    if (status == -1) stop(pid);
    const std::string report = readFile(log);
    ASSERT_NE(status, -1) << "win32_check.exe did not end\n" << report;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
    EXPECT_NE(report.find("win32 checks:"), std::string::npos) << report;
}

}  // namespace
