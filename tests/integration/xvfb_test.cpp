// The vandrix program on a virtual X server of 512x384 at 16 bits, with the silent audio
// device: it draws the demo, other keys do nothing, Escape ends it with exit status 0 at once.
#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros (None, Bool, ...) that clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/window_icon.h"
#include "png_writer.h"
#include "process.h"

namespace {

using Clock = std::chrono::steady_clock;
using vandrix::testing::readFile;
using vandrix::testing::spawn;
using vandrix::testing::stop;
using vandrix::testing::waitFor;
using vandrix::testing::waitUntil;

// The number of distinct colours in rows y0..y1 and columns x0..x1 of a screenshot (none when
// the screenshot is empty).
std::size_t coloursIn(const std::vector<std::uint8_t>& shot, int width, int x0, int y0, int x1, int y1) {
    std::set<std::uint32_t> colours;
    if (shot.empty()) return 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const std::uint8_t* p = &shot[(static_cast<std::size_t>(y) * width + x) * 4];
            colours.insert(static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
        }
    return colours.size();
}

// A loaded machine may take long to start the demo and draw its first frame; nothing is judged
// before that has happened or this limit has passed.
constexpr std::chrono::seconds kStartLimit{120};

class VirtualScreen : public ::testing::Test {
protected:
    void SetUp() override { startServer("512x384x16"); }

    void startServer(const std::string& screen) {
        width_ = std::stoi(screen);
        height_ = std::stoi(screen.substr(screen.find('x') + 1));
        // Xvfb picks a free display number itself and writes it to the pipe.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        xvfb_ = spawn({VANDRIX_XVFB, "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten",
                       "tcp"},
                      {});
        close(fds[1]);
        std::string number;
        pollfd pfd{fds[0], POLLIN, 0};
        while (poll(&pfd, 1, 15000) > 0) {
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not report its display";
        display_ = ":" + number;
        const auto until = Clock::now() + std::chrono::seconds(15);
        while (x_ == nullptr && Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            x_ = XOpenDisplay(display_.c_str());
        }
        ASSERT_NE(x_, nullptr) << "Xvfb did not start on " << display_;
    }
    void TearDown() override {
        stop(demo_);
        if (x_ != nullptr) XCloseDisplay(x_);
        stop(xvfb_);
    }

    // Starts the demo with the options and the environment additions `env`; its standard error
    // goes to `errorFd` when that is not -1.
    void startDemo(const std::vector<std::string>& options = {}, int errorFd = -1,
                   const std::vector<std::string>& env = {}) {
        // SDL's dummy audio driver makes the wave device fall back to its silent device, so the
        // test plays nothing whether the machine has a sound card or not.
        // Leak checking stays with the offline tests: what the system GL driver leaves behind is
        // reported from a library SDL has already unloaded at exit, which no suppression can name.
        std::vector<std::string> args = {VANDRIX_PROGRAM};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<std::string> environment = {"DISPLAY=" + display_, "SDL_AUDIODRIVER=dummy",
                                                "LSAN_OPTIONS=detect_leaks=0"};
        environment.insert(environment.end(), env.begin(), env.end());
        demo_ = spawn(args, environment, {}, errorFd);
        ASSERT_GT(demo_, 0);
    }

    bool demoRunning() {
        int status = 0;
        return waitpid(demo_, &status, WNOHANG) == 0;
    }

    int key(const char* name) {
        const pid_t pid = spawn({VANDRIX_XDOTOOL, "key", name}, {"DISPLAY=" + display_});
        const int status = waitFor(pid, std::chrono::seconds(10));
        return status;
    }

    // The whole screen's pixels as RGBA rows bottom-up.
    std::vector<std::uint8_t> screenshot() { return screenshot(width_, height_); }

    // The screen's pixels (width x height) as RGBA rows bottom-up.
    std::vector<std::uint8_t> screenshot(int width, int height) {
        const Window root = DefaultRootWindow(x_);
        XImage* image = XGetImage(x_, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                  AllPlanes, ZPixmap);
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 0);
        if (image == nullptr) return {};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                auto channel = [&](unsigned long mask) {
                    int shift = 0;
                    while (mask != 0 && (mask & 1) == 0) {
                        mask >>= 1;
                        ++shift;
                    }
                    return mask == 0 ? 0 : static_cast<int>(((p >> shift) & mask) * 255 / mask);
                };
                std::uint8_t* out = &rgba[(static_cast<std::size_t>(height - 1 - y) * width + x) * 4];
                out[0] = static_cast<std::uint8_t>(channel(image->red_mask));
                out[1] = static_cast<std::uint8_t>(channel(image->green_mask));
                out[2] = static_cast<std::uint8_t>(channel(image->blue_mask));
                out[3] = 255;
            }
        XDestroyImage(image);
        return rgba;
    }

    // Waits until the demo shows its frame: the picture area (rows from the bottom at 42 to 341 of
    // a 512x384 screen, or the middle of a larger one) holds more than ten colours. False when the
    // demo ended or the limit passed first.
    bool waitForFrame(int width = 512, int height = 384) {
        return waitUntil(
            [&] {
                if (!demoRunning()) return true;
                return coloursIn(screenshot(width, height), width, width / 2 - 100, height / 2 - 50, width / 2 + 100,
                                 height / 2 + 50) > 10;
            },
            kStartLimit) &&
               demoRunning();
    }

    // Waits until two screenshots in a row are the same: a paused demo draws one frame over and
    // over. Returns that screen, or nothing when the demo ended or the limit passed first.
    std::vector<std::uint8_t> waitForStill() {
        std::vector<std::uint8_t> last = screenshot();
        std::vector<std::uint8_t> still;
        waitUntil(
            [&] {
                if (!demoRunning()) return true;
                std::vector<std::uint8_t> now = screenshot();
                if (now == last) still = now;
                last = std::move(now);
                return !still.empty();
            },
            kStartLimit);
        return demoRunning() ? still : std::vector<std::uint8_t>{};
    }

    // Waits until the screen differs from `before`: the demo has drawn another frame since.
    bool waitForChange(const std::vector<std::uint8_t>& before) {
        return waitUntil([&] { return !demoRunning() || screenshot() != before; }, kStartLimit) && demoRunning();
    }

    // Waits for the demo to end within limit and checks that it ended by itself with status 0.
    void expectEndsWithin(std::chrono::seconds limit, const char* what) {
        const int status = waitFor(demo_, limit);
        ASSERT_NE(status, -1) << what;
        demo_ = -1;
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    // The demo's top-level window (titled "Vandrix"), or 0 while there is none.
    Window demoWindow() {
        Window parent = 0;
        Window unused = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (XQueryTree(x_, DefaultRootWindow(x_), &unused, &parent, &children, &count) == 0) return 0;
        for (unsigned int i = 0; i < count && found == 0; ++i) {
            char* name = nullptr;
            if (XFetchName(x_, children[i], &name) != 0 && name != nullptr) {
                if (std::string(name) == "Vandrix") found = children[i];
                XFree(name);
            }
        }
        if (children != nullptr) XFree(children);
        return found;
    }

    // Asks the demo's window to close, as a window manager's close button does.
    bool closeWindow() {
        const Window window = demoWindow();
        if (window == 0) return false;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        const bool sent = XSendEvent(x_, window, False, NoEventMask, &event) != 0;
        XFlush(x_);
        return sent;
    }

    // The window's icon as desktops read it (_NET_WM_ICON): width, height, then ARGB pixels, top
    // row first. Empty when the window has none.
    std::vector<unsigned long> windowIcon(Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> icon;
        if (XGetWindowProperty(x_, window, XInternAtom(x_, "_NET_WM_ICON", False), 0, 1 << 20, False, AnyPropertyType,
                               &type, &format, &items, &after, &data) == Success &&
            data != nullptr && format == 32) {
            const unsigned long* longs = reinterpret_cast<const unsigned long*>(data);
            icon.assign(longs, longs + items);
        }
        if (data != nullptr) XFree(data);
        return icon;
    }

    std::string display_;
    int width_ = 0;
    int height_ = 0;
    pid_t xvfb_ = -1;
    pid_t demo_ = -1;
    Display* x_ = nullptr;
};

TEST_F(VirtualScreen, ShowsTheDemoIgnoresOtherKeysAndQuitsOnEscape) {
    startDemo();
    ASSERT_TRUE(waitForFrame()) << (demoRunning() ? "no frame appeared" : "vandrix ended early");

    const std::vector<std::uint8_t> shot = screenshot();
    ASSERT_FALSE(shot.empty());
    EXPECT_TRUE(vandrix::testing::writePng(vandrix::testing::testOutputPath("xvfb_screen.png"), shot.data(), 512, 384));
    std::set<std::uint32_t> colours;
    int blackBarPixels = 0;
    for (int y = 0; y < 384; ++y)
        for (int x = 0; x < 512; ++x) {
            const std::uint8_t* p = &shot[(static_cast<std::size_t>(y) * 512 + x) * 4];
            colours.insert(static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
            if ((y < 42 || y >= 341) && p[0] == 0 && p[1] == 0 && p[2] == 0) ++blackBarPixels;
        }
    EXPECT_GT(colours.size(), 10u) << "the screen is blank";
    EXPECT_EQ(blackBarPixels, 512 * 85) << "letterbox bars";

    for (const char* other : {"a", "Return", "F1", "End"}) EXPECT_EQ(key(other), 0) << other;
    // The loop takes every waiting message before it draws: a new frame shows the keys were taken.
    const std::vector<std::uint8_t> afterKeys = screenshot();
    ASSERT_TRUE(waitForChange(afterKeys)) << (demoRunning() ? "no frame after the keys"
                                                            : "a key other than Escape ended the demo");

    ASSERT_EQ(key("Escape"), 0);
    expectEndsWithin(std::chrono::seconds(1), "vandrix did not end within a second of Escape");
}

// --from starts the demo twelve seconds before its end, which it then reaches on its own.
TEST_F(VirtualScreen, StartsAtTheTimeGivenWithFrom) {
    startDemo({"--from", "212"});
    // The held scene under its picture: few colours in the middle, but many on the screen.
    ASSERT_TRUE(waitUntil([&] { return !demoRunning() || coloursIn(screenshot(), 512, 0, 0, 511, 383) > 10; },
                          kStartLimit) &&
                demoRunning())
        << (demoRunning() ? "no frame appeared" : "vandrix ended early");
    expectEndsWithin(std::chrono::seconds(90), "the demo did not end twelve seconds after 212 s");
}

// Space holds the picture; Left and Home move it while paused; Space again lets it go on; Right
// goes no further than the fade, where the demo ends on its own.
TEST_F(VirtualScreen, PlaybackKeysPauseAndMoveTheDemo) {
    startDemo({"--from", "100"});
    ASSERT_TRUE(waitForFrame()) << (demoRunning() ? "no frame appeared" : "vandrix ended early");
    ASSERT_TRUE(waitForChange(screenshot())) << "the demo does not move at 100 s";

    ASSERT_EQ(key("space"), 0);
    const std::vector<std::uint8_t> paused = waitForStill();
    ASSERT_FALSE(paused.empty()) << "the picture did not stop after Space";
    EXPECT_TRUE(vandrix::testing::writePng(vandrix::testing::testOutputPath("xvfb_paused.png"), paused.data(), 512, 384));

    std::vector<std::uint8_t> before = paused;
    for (const char* name : {"Left", "Home"}) {
        ASSERT_EQ(key(name), 0) << name;
        ASSERT_TRUE(waitForChange(before)) << name << " did not move the paused demo";
        before = waitForStill();
        ASSERT_FALSE(before.empty()) << name << " let the paused demo run on";
    }

    ASSERT_EQ(key("space"), 0);
    ASSERT_TRUE(waitForChange(before)) << "Space did not resume the demo";

    // 45 jumps of 5 seconds from near the start reach the fade's last second: the demo ends there.
    for (int i = 0; i < 45 && demoRunning(); ++i) ASSERT_EQ(key("Right"), 0);
    expectEndsWithin(std::chrono::seconds(60), "Right did not move the demo to its end");
}

// Everything a child writes to the pipe until it closes it or a minute passes.
std::string readAll(int fd) {
    std::string text;
    char buffer[256];
    for (;;) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 60000) <= 0) break;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

// Without a display the program fails with one line: SDL's reason, the X display it was given and
// what to try; not the Wayland library's complaints, and not a frame played to nobody (with no
// display and no driver asked for, SDL is left with drivers that show nothing).
TEST(NoScreen, ProgramSaysWhyInOneLineAndFails) {
    struct Case {
        const char* name;
        std::vector<std::string> env;
        std::vector<const char*> said;
    };
    const Case cases[] = {
        {"no display at all", {}, {"SDL: x11 not available", "DISPLAY is not set", "SDL_VIDEODRIVER=x11"}},
        {"an X display nobody serves", {"DISPLAY=:4095"}, {"DISPLAY=:4095", "SDL_VIDEODRIVER=x11 or wayland"}},
        {"a video driver asked for", {"SDL_VIDEODRIVER=x11"}, {"DISPLAY is not set", "SDL_VIDEODRIVER=x11 chose"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::vector<std::string> env = {"SDL_AUDIODRIVER=dummy", "LSAN_OPTIONS=detect_leaks=0"};
        env.insert(env.end(), c.env.begin(), c.env.end());
        const pid_t pid =
            spawn({VANDRIX_PROGRAM}, env, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"}, fds[1]);
        close(fds[1]);
        const std::string errors = readAll(fds[0]);
        const int status = waitFor(pid, std::chrono::seconds(60));
        if (status == -1) stop(pid);
        ASSERT_NE(status, -1) << "vandrix went on without a display";
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(errors.rfind("vandrix: no display to show the demo on (", 0), 0u) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        for (const char* part : c.said) EXPECT_NE(errors.find(part), std::string::npos) << part << " in " << errors;
    }
}

// With no sound card (SDL's dummy driver stands for one here) the demo plays on time, silent, and
// says so in one line.
TEST_F(VirtualScreen, SaysInOneLineThatItPlaysSilent) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    startDemo({"--from", "222"}, fds[1]);
    close(fds[1]);
    const std::string errors = readAll(fds[0]);
    expectEndsWithin(std::chrono::seconds(60), "the demo did not end two seconds after 222 s");
    EXPECT_EQ(errors, "vandrix: no audio device could be opened; the demo plays silent\n");
}

// The window carries the demo's icon, the robot's silhouette the build draws, for the task bar and
// the window list.
TEST_F(VirtualScreen, WindowCarriesTheDemosIcon) {
    startDemo();
    ASSERT_TRUE(waitForFrame()) << (demoRunning() ? "no frame appeared" : "vandrix ended early");
    const Window window = demoWindow();
    ASSERT_NE(window, 0u);
    const std::vector<unsigned long> icon = windowIcon(window);
    const vandrix::data::WindowIcon embedded = vandrix::data::windowIcon();
    ASSERT_NE(embedded.rgba, nullptr);
    ASSERT_GE(icon.size(), 2u) << "the window has no icon";
    ASSERT_EQ(icon[0], static_cast<unsigned long>(embedded.size));
    ASSERT_EQ(icon[1], static_cast<unsigned long>(embedded.size));
    ASSERT_EQ(icon.size(), 2 + static_cast<std::size_t>(embedded.size) * embedded.size);
    long wrong = 0;
    for (std::size_t i = 0; i + 2 < icon.size(); ++i) {
        const unsigned char* p = embedded.rgba + 4 * i;
        const unsigned long argb = static_cast<unsigned long>(p[3]) << 24 | static_cast<unsigned long>(p[0]) << 16 |
                                   static_cast<unsigned long>(p[1]) << 8 | p[2];
        wrong += (icon[i + 2] & 0xffffffffUL) != argb;
    }
    EXPECT_EQ(wrong, 0) << "pixels of the window's icon differ from the embedded icon";
    ASSERT_EQ(key("Escape"), 0);
    expectEndsWithin(std::chrono::seconds(10), "vandrix did not end after Escape");
}

// A screen without the demo's mode: the frame is scaled up to the screen's height at 4:3, with
// black bars at the sides.
class WideVirtualScreen : public VirtualScreen {
protected:
    void SetUp() override { startServer("1280x720x24"); }
};

TEST_F(WideVirtualScreen, FrameFillsTheHeightAtFourToThreeWithSideBars) {
    startDemo();
    ASSERT_TRUE(waitForFrame(1280, 720)) << (demoRunning() ? "no frame appeared" : "vandrix ended early");
    const std::vector<std::uint8_t> shot = screenshot(1280, 720);
    ASSERT_FALSE(shot.empty());
    EXPECT_TRUE(vandrix::testing::writePng(vandrix::testing::testOutputPath("xvfb_wide_screen.png"), shot.data(), 1280,
                                           720));
    // 720 rows high at 4:3 is 960 columns wide: bars of 160 columns on either side. The frame's
    // letterbox rows 0-41 become rows 0-78 (42 * 720 / 384 = 78.75).
    auto at = [&](int x, int y) { return &shot[(static_cast<std::size_t>(y) * 1280 + x) * 4]; };
    auto black = [&](int x, int y) {
        const std::uint8_t* p = at(x, y);
        return p[0] == 0 && p[1] == 0 && p[2] == 0;
    };
    int sideBars = 0;
    int lowerBar = 0;
    std::set<std::uint32_t> colours;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 1280; ++x) {
            if ((x < 160 || x >= 1120) && black(x, y)) ++sideBars;
            if (x >= 160 && x < 1120 && y < 78 && black(x, y)) ++lowerBar;
            if (x >= 160 && x < 1120 && y >= 80 && y < 638) {
                const std::uint8_t* p = at(x, y);
                colours.insert(static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
            }
        }
    EXPECT_EQ(sideBars, 2 * 160 * 720);
    EXPECT_EQ(lowerBar, 960 * 78);
    EXPECT_GT(colours.size(), 10u) << "the picture area is blank";
    EXPECT_FALSE(black(640, 360)) << "the middle of the picture area";

    ASSERT_EQ(key("Escape"), 0);
    expectEndsWithin(std::chrono::seconds(1), "vandrix did not end");
}

TEST_F(VirtualScreen, ClosingTheWindowEndsTheDemo) {
    startDemo();
    ASSERT_TRUE(waitForFrame()) << (demoRunning() ? "no frame appeared" : "vandrix ended early");
    ASSERT_TRUE(closeWindow()) << "no window titled Vandrix";
    expectEndsWithin(std::chrono::seconds(1), "vandrix did not end within a second of the close");
}

}  // namespace


// The shader renderer full screen draws at the screen's own size: the 512x299 picture area
// scaled to 720 rows is 1233 columns wide, with side bars of 23 and 24 columns.
TEST_F(WideVirtualScreen, ShaderRendererDrawsAtTheScreensOwnSize) {
    startDemo({"--renderer", "shader"});
    std::vector<std::uint8_t> shot;
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until && demoRunning()) {
        shot = screenshot(1280, 720);
        if (!shot.empty() && coloursIn(shot, 1280, 23, 0, 1255, 719) > 10) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(demoRunning()) << "vandrix ended early";
    ASSERT_FALSE(shot.empty());
    EXPECT_TRUE(vandrix::testing::writePng(vandrix::testing::testOutputPath("xvfb_shader_screen.png"), shot.data(),
                                           1280, 720));
    EXPECT_GT(coloursIn(shot, 1280, 23, 0, 1255, 719), 10u) << "the picture area is blank";
    EXPECT_EQ(coloursIn(shot, 1280, 0, 0, 22, 719), 1u) << "left bar";
    EXPECT_EQ(coloursIn(shot, 1280, 1256, 0, 1279, 719), 1u) << "right bar";
    const std::uint8_t* corner = &shot[0];
    EXPECT_EQ(corner[0] + corner[1] + corner[2], 0) << "the bars are black";
    // The scene reaches the top and bottom rows: no letterbox bars above and below.
    EXPECT_GT(coloursIn(shot, 1280, 23, 0, 1255, 0) + coloursIn(shot, 1280, 23, 719, 1255, 719), 2u);

    ASSERT_EQ(key("Escape"), 0);
    expectEndsWithin(std::chrono::seconds(5), "vandrix did not end after Escape");
}

// In a window, with either renderer, the demo draws and Escape ends it.
TEST_F(WideVirtualScreen, PlaysInAWindowWithEitherRenderer) {
    for (const char* renderer : {"fixed", "shader"}) {
        SCOPED_TRACE(renderer);
        startDemo({"--window", "--renderer", renderer});
        std::size_t colours = 0;
        const auto until = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < until && demoRunning() && colours <= 10) {
            const std::vector<std::uint8_t> shot = screenshot(1280, 720);
            if (!shot.empty()) colours = coloursIn(shot, 1280, 0, 0, 1279, 719);
            if (colours <= 10) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ASSERT_TRUE(demoRunning()) << "vandrix ended early";
        EXPECT_GT(colours, 10u) << "nothing drawn";
        ASSERT_EQ(key("Escape"), 0);
        expectEndsWithin(std::chrono::seconds(5), "vandrix did not end after Escape");
        if (HasFatalFailure()) return;
    }
}

// Where the context offers less than the shader renderer needs (here an OpenGL 2.1 driver with
// GLSL 1.20), the demo says so in one line and plays with the fixed renderer, its frame scaled to
// the screen as the fixed renderer's always is.
TEST_F(WideVirtualScreen, ShaderRendererThatCannotRunGivesWayToTheFixedOneInOneLine) {
    char path[] = "/tmp/vandrix-fallback-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    startDemo({"--window", "--renderer", "shader"}, fd,
              {"MESA_GL_VERSION_OVERRIDE=2.1", "MESA_GLSL_VERSION_OVERRIDE=120"});
    close(fd);
    std::size_t colours = 0;
    const auto until = Clock::now() + kStartLimit;
    while (Clock::now() < until && demoRunning() && colours <= 10) {
        const std::vector<std::uint8_t> shot = screenshot(1280, 720);
        if (!shot.empty()) colours = coloursIn(shot, 1280, 0, 0, 1279, 719);
        if (colours <= 10) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const bool running = demoRunning();
    if (running) {
        EXPECT_EQ(key("Escape"), 0);
        expectEndsWithin(std::chrono::seconds(5), "vandrix did not end after Escape");
    }
    std::ifstream in(path);
    const std::string errors((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(path);
    ASSERT_TRUE(running) << "vandrix ended early:\n" << errors;
    EXPECT_GT(colours, 10u) << "nothing drawn";
    // Besides the line of the silent sound (the dummy audio driver has no device), one line.
    std::string said = errors;
    const std::string silent = "vandrix: no audio device could be opened; the demo plays silent\n";
    if (const std::size_t at = said.find(silent); at != std::string::npos) said.erase(at, silent.size());
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("vandrix: the shader renderer cannot run here"), std::string::npos) << errors;
    EXPECT_NE(errors.find("drawing with the fixed one"), std::string::npos) << errors;
}

// --stats: a line a second with the frame rate and frame times (and, with the shader renderer's
// adaptive resolution, the scale it draws at), and the whole run's line when the demo ends.
TEST_F(WideVirtualScreen, StatsPrintsFrameTimesEverySecondAndAtTheEnd) {
    for (const char* renderer : {"fixed", "shader", "adaptive"}) {
        SCOPED_TRACE(renderer);
        const bool adaptive = std::string(renderer) == "adaptive";
        char path[] = "/tmp/vandrix-stats-XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        if (adaptive) {
            startDemo({"--stats", "--renderer", "shader", "--adaptive-resolution", "--from", "30"}, fd);
        } else {
            startDemo({"--stats", "--renderer", renderer, "--from", "30"}, fd);
        }
        close(fd);
        // The stats lines written so far.
        const auto lines = [&] {
            const std::string text = readFile(path);
            int count = 0;
            for (std::size_t at = text.find(" fps, "); at != std::string::npos; at = text.find(" fps, ", at + 1)) ++count;
            return count;
        };
        waitUntil([&] { return !demoRunning() || lines() >= 3; }, kStartLimit);
        const bool running = demoRunning();
        if (running) {
            EXPECT_EQ(key("Escape"), 0);
            expectEndsWithin(std::chrono::seconds(5), "vandrix did not end after Escape");
        }
        const std::string errors = readFile(path);
        unlink(path);
        ASSERT_TRUE(running) << "vandrix ended early:\n" << errors;
        std::istringstream in(errors);
        std::string line;
        std::vector<std::string> all;
        // The stats lines; the one that says the demo plays silent (the dummy audio driver) aside.
        while (std::getline(in, line)) {
            if (line != "vandrix: no audio device could be opened; the demo plays silent") all.push_back(line);
        }
        ASSERT_GE(all.size(), 4u) << errors;
        for (std::size_t i = 0; i + 1 < all.size(); ++i) {
            double fps = 0, mean = 0, worst = 0;
            ASSERT_EQ(std::sscanf(all[i].c_str(), "vandrix: %lf fps, frame time mean %lf ms, worst %lf ms", &fps, &mean,
                                  &worst),
                      3)
                << all[i];
            EXPECT_GT(fps, 0.0);
            EXPECT_NEAR(mean, 1000.0 / fps, 0.1 + mean * 0.01) << all[i];
            EXPECT_GE(worst + 0.05, mean) << all[i];
            EXPECT_EQ(all[i].find("% of the size") != std::string::npos, adaptive) << all[i];
        }
        int frames = 0;
        double seconds = 0;
        ASSERT_EQ(std::sscanf(all.back().c_str(), "vandrix: %d frames in %lf s:", &frames, &seconds), 2) << all.back();
        EXPECT_GE(seconds, 3.0);
        EXPECT_GT(frames, 3);
        if (HasFatalFailure()) return;
    }
}

// The options people expect: help and version on standard output and status 0, anything unknown
// a usage error with status 2, all without opening a window. A usage error is one line and a hint;
// options the program takes end in status 1 here, where no display opens.
TEST(ProgramOptions, HelpVersionAndUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;  // on standard output (status 0) or standard error
    };
    const Case cases[] = {
        {{"--help"}, 0, "usage: vandrix"},
        {{"-h"}, 0, "-f, --from TIME"},
        {{"--version"}, 0, "vandrix 0."},
        {{"-V"}, 0, "vandrix 0."},
        {{"--window", "--version"}, 0, "vandrix 0."},
        {{"--renderer", "vector"}, 2, "unknown renderer 'vector'"},
        {{"--renderer"}, 2, "option '--renderer' needs a value"},
        {{"--fullscreen"}, 2, "unknown option '--fullscreen'"},
        {{"-x"}, 2, "unknown option '-x'"},
        {{"--window=yes"}, 2, "option '--window' takes no value"},
        {{"extra"}, 2, "unexpected argument 'extra'"},
        {{"-w", "extra"}, 2, "unexpected argument 'extra'"},
        {{"--from"}, 2, "needs a value"},
        {{"--from", "soon"}, 2, "not 'soon'"},
        {{"--from", "-1"}, 2, "not '-1'"},
        {{"--from", "224.5"}, 2, "not '224.5'"},
        {{"--from=3:44.5"}, 2, "not '3:44.5'"},
        {{"--from", "12x"}, 2, "not '12x'"},
        {{"-f", "1:75"}, 2, "-f wants a time"},
        {{"--content", "/tmp"}, 2, "--content goes with --watch"},
        {{"--watch", "--content", "/nonexistent/vandrix-content"}, 2, "cannot read"},
        // Taken, in every form: the demo then finds no display.
        {{"--from", "95"}, 1, "no display"},
        {{"--from=1:35.5", "-w"}, 1, "no display"},
        {{"-wf", "3:43", "-r", "fixed"}, 1, "no display"},
        {{"--renderer=shader", "--win"}, 1, "no display"},
    };
    char outPath[] = "/tmp/vandrix-options-out-XXXXXX";
    char errPath[] = "/tmp/vandrix-options-err-XXXXXX";
    const int out = mkstemp(outPath);
    const int err = mkstemp(errPath);
    ASSERT_GE(out, 0);
    ASSERT_GE(err, 0);
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        ASSERT_EQ(ftruncate(out, 0), 0);
        ASSERT_EQ(ftruncate(err, 0), 0);
        lseek(out, 0, SEEK_SET);
        lseek(err, 0, SEEK_SET);
        std::vector<std::string> args = {VANDRIX_PROGRAM};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const pid_t pid =
            spawn(args, {"DISPLAY=:4093", "SDL_AUDIODRIVER=dummy", "LSAN_OPTIONS=detect_leaks=0"}, {}, err, out);
        const int status = waitFor(pid, std::chrono::seconds(30));
        ASSERT_NE(status, -1) << joined;
        EXPECT_TRUE(WIFEXITED(status)) << joined;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << joined;
        const std::string said = readFile(c.status == 0 ? outPath : errPath);
        EXPECT_NE(said.find(c.says), std::string::npos) << joined << ": " << said;
        if (c.status == 2) {
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << joined << ": " << said;
            EXPECT_NE(said.find("\nTry 'vandrix --help'.\n"), std::string::npos) << joined << ": " << said;
        }
    }
    close(out);
    close(err);
    unlink(outPath);
    unlink(errPath);
}

namespace {


// Live editing: the demo in a window of its own size (twice the frame: 1024x768) with --watch on
// a copy of the content sources, its standard error in a file beside them.
class WatchScreen : public VirtualScreen {
protected:
    void SetUp() override {
        startServer("1024x768x24");
        if (HasFatalFailure()) return;
        char pattern[] = "/tmp/vandrix-watch-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        copy_ = pattern;
        for (const char* folder : {"scene", "song", "captions", "pictures", "masks"}) {
            std::filesystem::copy(std::filesystem::path(VANDRIX_CONTENT_SOURCES) / folder,
                                  std::filesystem::path(copy_) / folder, std::filesystem::copy_options::recursive);
        }
        script_ = copy_ + "/scene/outpost.scene";
        log_ = copy_ + "/stderr.txt";
    }
    void TearDown() override {
        VirtualScreen::TearDown();
        std::error_code error;
        if (!copy_.empty()) std::filesystem::remove_all(copy_, error);
    }

    // With the environment additions `env`.
    void startWatching(const char* renderer, const std::vector<std::string>& env = {}) {
        const int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        startDemo({"--watch", "--window", "--renderer", renderer, "--content", copy_, "--from", "100"}, fd, env);
        close(fd);
    }

    std::string errors() const { return readFile(log_); }

    // Waits until the demo has written `text` on its standard error; false when it ended first.
    bool waitForError(const std::string& text) {
        return waitUntil([&] { return !demoRunning() || errors().find(text) != std::string::npos; }, kStartLimit) &&
               demoRunning();
    }

    // Saves a source as editors do that write a new file and rename it over the old one.
    static void saveByRename(const std::string& path, const std::string& text) {
        const std::string next = path + ".new";
        std::ofstream(next, std::ios::binary) << text;
        ASSERT_EQ(std::rename(next.c_str(), path.c_str()), 0);
    }
    // Saves it as editors do that write the file in place.
    static void saveInPlace(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    // The mean of red less green over screen rows top to bottom (counted from the top).
    double redness(const std::vector<std::uint8_t>& shot, int top, int bottom) const {
        double sum = 0.0;
        for (int y = top; y <= bottom; ++y)
            for (int x = 0; x < width_; ++x) {
                const std::uint8_t* p = &shot[(static_cast<std::size_t>(height_ - 1 - y) * width_ + x) * 4];
                sum += p[0] - p[1];
            }
        return sum / ((bottom - top + 1) * width_);
    }

    // Pixels that differ between two screens in screen rows top to bottom.
    int differing(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int top, int bottom) const {
        int count = 0;
        for (int y = top; y <= bottom; ++y)
            for (int x = 0; x < width_; ++x) {
                const std::size_t at = (static_cast<std::size_t>(height_ - 1 - y) * width_ + x) * 4;
                if (a[at] != b[at] || a[at + 1] != b[at + 1] || a[at + 2] != b[at + 2]) ++count;
            }
        return count;
    }

    void savePng(const char* name, const std::vector<std::uint8_t>& shot) {
        EXPECT_TRUE(vandrix::testing::writePng(vandrix::testing::testOutputPath(name), shot.data(), width_, height_));
    }

    std::string copy_, script_, log_;
};

// The 16-bit stereo frames of a WAV file's data chunk, or of a raw recording, as bytes.
std::string pcmOf(const std::string& bytes) {
    const std::size_t data = bytes.find("data");
    if (bytes.compare(0, 4, "RIFF") != 0 || data == std::string::npos) return bytes;
    return bytes.substr(data + 8);
}

// Where the 4-byte-aligned `window` first lies in `pcm`, in frames; npos when it does not.
std::size_t findFrames(const std::string& pcm, const char* window, std::size_t bytes) {
    const char* from = pcm.data();
    const char* end = pcm.data() + pcm.size();
    while (from < end) {
        const void* hit = memmem(from, static_cast<std::size_t>(end - from), window, bytes);
        if (hit == nullptr) return std::string::npos;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - pcm.data());
        if (at % 4 == 0) return at / 4;
        from = static_cast<const char*>(hit) + 1;
    }
    return std::string::npos;
}

// A stretch of a recording that is, sample for sample, a stretch of one of the renders.
struct Stretch {
    int song = -1;               // index of the render, -1 for frames found in none
    std::size_t from = 0, to = 0;  // frames of the recording
    std::size_t silentBefore = 0;  // zero frames just before it
};

// Cuts a recording into stretches of the renders, skipping runs of silence (a sink that ran dry).
std::vector<Stretch> stretchesOf(const std::string& recording, const std::vector<std::string>& renders) {
    constexpr std::size_t window = 256;
    const std::size_t frames = recording.size() / 4;
    std::vector<Stretch> stretches;
    std::size_t at = 0;
    while (at < frames) {
        std::size_t silent = 0;
        while (at < frames && recording.compare(at * 4, 4, std::string(4, '\0')) == 0) {
            ++at;
            ++silent;
        }
        if (at + window > frames) break;
        Stretch s;
        s.from = at;
        s.silentBefore = silent;
        std::size_t start = std::string::npos;
        for (std::size_t r = 0; r < renders.size() && start == std::string::npos; ++r) {
            start = findFrames(renders[r], recording.data() + at * 4, window * 4);
            if (start != std::string::npos) s.song = static_cast<int>(r);
        }
        if (s.song < 0) {
            s.to = at + 1;
            if (!stretches.empty() && stretches.back().song < 0 && s.silentBefore == 0) {
                stretches.back().to = s.to;
            } else {
                stretches.push_back(s);
            }
            at = s.to;
            continue;
        }
        const std::string& render = renders[static_cast<std::size_t>(s.song)];
        std::size_t k = 0;
        while (at + k < frames && (start + k + 1) * 4 <= render.size() &&
               recording.compare((at + k) * 4, 4, render, (start + k) * 4, 4) == 0)
            ++k;
        s.to = at + k;
        stretches.push_back(s);
        at = s.to;
    }
    return stretches;
}

// A song saved under --watch is taken up with the sound going on. Recorded from a PulseAudio null
// sink at the demo's own rate, the sound is, sample for sample, the old song's render up to one
// point and the new song's render straight after it, with at most one block of silence between;
// and the time reported from the save to the sound is when the song's first sample was heard.
TEST_F(WatchScreen, ASavedSongIsHeardWithoutAGapAndTimedToItsFirstSample) {
    const std::string runtime = copy_ + "/run";
    std::filesystem::create_directories(runtime);
    const pid_t pulse = spawn({VANDRIX_PULSEAUDIO, "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                               "--use-pid-file=no", "-L", "module-null-sink rate=44100 format=s16le channels=2", "-L",
                               "module-native-protocol-unix"},
                              {"HOME=" + runtime, "XDG_RUNTIME_DIR=" + runtime});
    struct Stop {
        pid_t pid;
        ~Stop() { stop(pid); }
    } stopPulse{pulse};
    const std::string socket = runtime + "/pulse/native";
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(socket); }, std::chrono::seconds(30)))
        << "PulseAudio did not start";
    const std::vector<std::string> pulseEnv = {"HOME=" + runtime, "XDG_RUNTIME_DIR=" + runtime,
                                               "PULSE_SERVER=unix:" + socket};

    // The old and the new song (a faster tempo), built and rendered by the tools.
    const std::string score = copy_ + "/song/song.score";
    const std::string song = readFile(score);
    std::string faster = song;
    const std::size_t bpm = faster.find("\nbpm 136\n");
    ASSERT_NE(bpm, std::string::npos) << "the score has no tempo line to edit";
    faster.replace(bpm, 9, "\nbpm 150\n");
    std::ofstream(runtime + "/faster.score", std::ios::binary) << faster;
    std::vector<std::string> renders;
    for (const std::string& name : {std::string("song"), std::string("faster")}) {
        const std::string source = name == "song" ? score : runtime + "/faster.score";
        const std::string xm = runtime + "/" + name + ".xm";
        const std::string wav = runtime + "/" + name + ".wav";
        ASSERT_EQ(waitFor(spawn({VANDRIX_SONG_TOOL, source, xm}, {}), std::chrono::seconds(120)), 0) << name;
        ASSERT_EQ(waitFor(spawn({VANDRIX_XM_TOOL, "render", xm, wav, "--seconds", "160"}, {}),
                          std::chrono::seconds(120)),
                  0)
            << name;
        renders.push_back(pcmOf(readFile(wav)));
        ASSERT_GT(renders.back().size(), 150u * 44100 * 4) << name;
    }

    std::vector<std::string> demoEnv = pulseEnv;
    demoEnv.push_back("SDL_AUDIODRIVER=pulseaudio");
    startWatching("fixed", demoEnv);
    ASSERT_TRUE(waitForFrame(width_, height_))
        << (demoRunning() ? "no frame appeared" : "vandrix ended early") << "\n" << errors();
    const std::string recording = runtime + "/sink.raw";
    const pid_t parec = spawn({VANDRIX_PAREC, "--device=null.monitor", "--format=s16le", "--rate=44100",
                               "--channels=2", "--raw", "--latency-msec=10", recording},
                              pulseEnv);
    struct Stop stopParec{parec};
    auto recorded = [&] {
        std::error_code error;
        const auto size = std::filesystem::file_size(recording, error);
        return error ? std::uintmax_t{0} : size / 4;
    };
    ASSERT_TRUE(waitUntil([&] { return recorded() > 44100; }, std::chrono::seconds(60))) << "nothing recorded";

    // Three saves: the new song, the old one again, the new one. A sink that runs dry on a loaded
    // machine plays silence of its own, and one such moment at a swap is not the demo's doing: at
    // most one of the three swaps may show more than a block of silence (restarting the output
    // showed more at every swap).
    const std::string sources[3] = {faster, song, faster};
    std::uintmax_t savedAt[3] = {};
    for (int k = 0; k < 3; ++k) {
        saveByRename(score, sources[k]);
        savedAt[k] = recorded();  // where the recording stood at the save, in frames
        ASSERT_TRUE(waitUntil(
            [&] {
                const std::string log = errors();
                int reports = 0;
                for (std::size_t at = log.find("reloaded song.score in "); at != std::string::npos;
                     at = log.find("reloaded song.score in ", at + 1))
                    ++reports;
                return !demoRunning() || reports == k + 1;
            },
            kStartLimit))
            << errors();
        const std::uintmax_t reportedAt = recorded();
        ASSERT_TRUE(waitUntil([&] { return recorded() > reportedAt + 44100; }, std::chrono::seconds(60)));
    }
    stop(parec);
    stopParec.pid = -1;
    ASSERT_EQ(key("Escape"), 0);
    expectEndsWithin(std::chrono::seconds(10), "vandrix did not end after Escape");

    const std::string log = errors();
    std::printf("%s", log.c_str());
    const std::vector<Stretch> stretches = stretchesOf(readFile(recording), renders);
    std::size_t unknown = 0;
    struct Swap {
        std::size_t start, silent;  // the first frame of the next song, and the silence before it
    };
    std::vector<Swap> swaps;
    int playing = 0;
    std::size_t end = 0;
    for (const Stretch& s : stretches) {
        std::printf("recorded frames %zu-%zu: %s (after %zu silent)\n", s.from, s.to,
                    s.song == 0 ? "old song" : s.song == 1 ? "new song" : "neither", s.silentBefore);
        // Before the first stretch of the old song the recording may catch the stream starting.
        if (s.song < 0 && end > 0) unknown += s.to - s.from;
        if (s.song >= 0 && s.song != playing) {
            swaps.push_back({s.from, s.from - end});
            playing = s.song;
        }
        if (s.song >= 0) end = s.to;
    }
    EXPECT_EQ(unknown, 0u) << "recorded sound that is neither song's";
    ASSERT_EQ(swaps.size(), 3u) << "the recording does not go old, new, old, new";
    int gaps = 0;
    for (const Swap& swap : swaps) gaps += swap.silent > 884 ? 1 : 0;
    EXPECT_LE(gaps, 1) << "the sound stopped for more than a block at " << gaps << " of 3 swaps";

    // The reports: from the save to the first sample of the song saved, and on to the screen.
    std::size_t line = 0;
    for (int k = 0; k < 3; ++k) {
        line = log.find("vandrix: reloaded song.score in ", line);
        ASSERT_NE(line, std::string::npos);
        line += std::strlen("vandrix: reloaded song.score in ");
        const double total = std::atof(log.c_str() + line);
        const std::size_t heardAt = log.find("heard after ", line);
        ASSERT_NE(heardAt, std::string::npos) << log;
        const double heard = std::atof(log.c_str() + heardAt + std::strlen("heard after "));
        const double measured =
            (static_cast<double>(swaps[k].start) - static_cast<double>(savedAt[k])) * 1000.0 / 44100;
        std::printf("swap %d: the song reached the sink %.0f ms after the save (%.0f ms of silence before it); "
                    "reported heard after %.0f ms, on the screen after %.0f ms\n",
                    k + 1, measured, swaps[k].silent * 1000.0 / 44100, heard, total);
        // A sink that ran dry at the swap heard the song later than the demo played it.
        if (swaps[k].silent <= 884) {
            EXPECT_NEAR(heard, measured, 250.0) << "the report does not time the sound";
        }
        EXPECT_GE(total, heard);
    }
}

// Broken saves are reported and none is swapped in: an empty mask is a mistake, not an empty
// picture; empty captions are one message, not one at "line 0" for each entry; a deleted source
// and a directory in its place say so; bytes a terminal would act on appear escaped. Each fix
// builds again, and since it builds what the demo already shows, nothing is reloaded.
TEST_F(WatchScreen, BrokenSourcesAreReportedAndNeverSwappedIn) {
    startWatching("fixed");
    ASSERT_TRUE(waitForFrame(width_, height_))
        << (demoRunning() ? "no frame appeared" : "vandrix ended early") << "\n" << errors();
    const std::string mask = copy_ + "/masks/robot.txt";
    const std::string maskText = readFile(mask);
    const std::string captions = copy_ + "/captions/captions.txt";
    const std::string captionText = readFile(captions);
    const std::string scene = readFile(script_);

    saveInPlace(mask, "");
    ASSERT_TRUE(waitForError(mask + ": the file is empty")) << errors();
    saveByRename(mask, maskText);
    ASSERT_TRUE(waitForError("vandrix: robot.txt builds again")) << errors();

    saveInPlace(captions, "");
    ASSERT_TRUE(waitForError(captions + ": the file is empty")) << errors();
    saveByRename(captions, captionText);
    ASSERT_TRUE(waitForError("vandrix: captions.txt builds again")) << errors();

    ASSERT_EQ(std::remove(mask.c_str()), 0);
    ASSERT_TRUE(waitForError(mask + ": is missing (deleted or renamed)")) << errors();
    ASSERT_TRUE(std::filesystem::create_directory(mask));
    ASSERT_TRUE(waitForError(mask + ": is a directory, not a file")) << errors();
    std::filesystem::remove(mask);
    saveByRename(mask, maskText);
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::string log = errors();
            std::size_t count = 0;
            for (std::size_t at = log.find("robot.txt builds again"); at != std::string::npos;
                 at = log.find("robot.txt builds again", at + 1))
                ++count;
            return !demoRunning() || count == 2;
        },
        kStartLimit));

    saveByRename(script_, scene + "\x1b]0;title\x07 \xff\n");
    ASSERT_TRUE(waitForError("unknown statement '\\x1b]0;title\\x07'")) << errors();
    saveByRename(script_, scene);
    ASSERT_TRUE(waitForError("vandrix: outpost.scene builds again")) << errors();

    ASSERT_EQ(key("Escape"), 0);
    expectEndsWithin(std::chrono::seconds(10), "vandrix did not end after Escape");
    const std::string log = errors();
    std::printf("%s", log.c_str());
    EXPECT_EQ(log.find("reloaded"), std::string::npos) << "a broken save was swapped in";
    EXPECT_EQ(log.find(":0:"), std::string::npos) << "a message names line 0";
    for (const char raw : {'\x1b', '\x07', '\xff'}) EXPECT_EQ(log.find(raw), std::string::npos) << int(raw);
}

// The picture area of the 1024x768 window, in screen rows from the top: 86 to 683 (85 to 682 on
// the shader renderer). A note's first line lies in its top 40 rows, and a note of three lines
// ends within 120.
constexpr int kAreaTop = 85;
constexpr int kAreaBottom = 682;
constexpr int kFirstLineBottom = kAreaTop + 40;
constexpr int kThreeLinesBottom = kAreaTop + 120;

// On either renderer: an edit of a colour in the scene script shows on the paused demo at once; a
// mistake puts its file:line on standard error and on the screen over the last good scene; the
// fix takes the note away again. A new song is then taken up with the demo still paused.
TEST_F(WatchScreen, SceneEditsShowAtOnceAndMistakesKeepTheLastGoodScene) {
    const std::string original = readFile(script_);
    const std::string ambient = "\nambient 0.25 0.25 0.25\n";
    const std::size_t at = original.find(ambient);
    ASSERT_NE(at, std::string::npos) << "the scene script has no ambient line to edit";
    const long line = 2 + std::count(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    std::string edited = original;
    edited.replace(at, ambient.size(), "\nambient 0.9 0.2 0.2\n");
    std::string broken = original;
    broken.replace(at, ambient.size(), "\nambent 0.9 0.2 0.2\n");
    const std::string score = copy_ + "/song/song.score";
    const std::string song = readFile(score);

    for (const char* renderer : {"fixed", "shader"}) {
        SCOPED_TRACE(renderer);
        const std::string name = std::string("watch_") + renderer;
        saveByRename(script_, original);
        startWatching(renderer);
        ASSERT_TRUE(waitForFrame(width_, height_))
            << (demoRunning() ? "no frame appeared" : "vandrix ended early") << "\n" << errors();
        ASSERT_EQ(key("space"), 0);
        const std::vector<std::uint8_t> before = waitForStill();
        ASSERT_FALSE(before.empty()) << "the picture did not stop after Space";
        savePng((name + "_before.png").c_str(), before);

        saveByRename(script_, edited);
        ASSERT_TRUE(waitForError("vandrix: reloaded outpost.scene in ")) << errors();
        const std::vector<std::uint8_t> lit = waitForStill();
        ASSERT_FALSE(lit.empty());
        savePng((name + "_edited.png").c_str(), lit);
        EXPECT_GT(redness(lit, kAreaTop, kAreaBottom), redness(before, kAreaTop, kAreaBottom) + 20.0)
            << "the red ambient light does not show";

        saveInPlace(script_, broken);
        const std::string where = script_ + ":" + std::to_string(line) + ": ";
        ASSERT_TRUE(waitForError(where + "unknown statement 'ambent'")) << errors();
        // The message comes before the frame that shows it.
        ASSERT_TRUE(waitForChange(lit)) << "no note over the frame";
        const std::vector<std::uint8_t> noted = waitForStill();
        ASSERT_FALSE(noted.empty());
        savePng((name + "_error.png").c_str(), noted);
        EXPECT_GT(differing(noted, lit, kAreaTop, kFirstLineBottom), 1000) << "no note over the frame";
        EXPECT_EQ(differing(noted, lit, 0, kAreaTop - 1), 0) << "the note is not in the picture area";
        EXPECT_EQ(differing(noted, lit, kThreeLinesBottom, height_ - 1), 0) << "the last good scene is not shown";

        saveByRename(script_, edited);
        ASSERT_TRUE(waitForError("vandrix: outpost.scene builds again")) << errors();
        ASSERT_TRUE(waitForChange(noted)) << "the note stays after the fix";
        const std::vector<std::uint8_t> fixed = waitForStill();
        ASSERT_FALSE(fixed.empty());
        EXPECT_EQ(differing(fixed, lit, 0, height_ - 1), 0) << "the note stays after the fix";

        if (std::string(renderer) == "fixed") {
            std::string faster = song;
            const std::size_t bpm = faster.find("\nbpm 136\n");
            ASSERT_NE(bpm, std::string::npos) << "the score has no tempo line to edit";
            faster.replace(bpm, 9, "\nbpm 140\n");
            saveByRename(score, faster);
            ASSERT_TRUE(waitForError("vandrix: reloaded song.score in ")) << errors();
            EXPECT_FALSE(waitForStill().empty()) << "the demo did not stay paused with the new song";
            saveByRename(score, song);
        }

        std::printf("%s", errors().c_str());
        ASSERT_EQ(key("Escape"), 0);
        expectEndsWithin(std::chrono::seconds(5), "vandrix did not end after Escape");
    }
}

// The captions' times and places are in their source: a save that moves a line's time shows the
// line at its new time on the paused demo, and a save that moves it back takes it away again. A
// line made longer is shown where it fits; one that runs past the picture's edge is a mistake.
TEST_F(WatchScreen, ACaptionSavedWithANewTimeShowsAtThatTime) {
    const std::string captions = copy_ + "/captions/captions.txt";
    const std::string original = readFile(captions);
    const std::string first = "\n01     9  11  16   - Medal za odwagę\n";
    const std::size_t at = original.find(first);
    ASSERT_NE(at, std::string::npos) << "the caption source has no first line to move";
    auto withFirst = [&](const std::string& line) {
        std::string text = original;
        text.replace(at, first.size(), "\n" + line + "\n");
        return text;
    };
    startWatching("fixed");
    ASSERT_TRUE(waitForFrame(width_, height_))
        << (demoRunning() ? "no frame appeared" : "vandrix ended early") << "\n" << errors();
    ASSERT_EQ(key("space"), 0);
    const std::vector<std::uint8_t> before = waitForStill();
    ASSERT_FALSE(before.empty()) << "the picture did not stop after Space";

    // Row 16 of the picture area: the line's baseline 17/18 of the way down, the glyphs above it.
    const int baseline = kAreaTop + (kAreaBottom - kAreaTop) * 17 / 18;
    saveByRename(captions, withFirst("01  98.5 104  16   - Medal za odwagę"));
    ASSERT_TRUE(waitForError("vandrix: reloaded captions.txt in ")) << errors();
    const std::vector<std::uint8_t> moved = waitForStill();
    ASSERT_FALSE(moved.empty());
    savePng("watch_caption_moved.png", moved);
    EXPECT_GT(differing(moved, before, baseline - 30, baseline + 8), 400) << "the moved line does not show";
    EXPECT_EQ(differing(moved, before, 0, baseline - 40), 0) << "more than the line changed";

    saveByRename(captions, withFirst("01  98.5 104  16   - Medal za odwagę, order i wstęga za męstwo"));
    ASSERT_TRUE(waitUntil([&] {
        const std::string text = errors();
        return !demoRunning() || text.find("reloaded captions.txt", text.find("reloaded captions.txt") + 1) !=
                                     std::string::npos;
    }, kStartLimit) && demoRunning()) << errors();
    const std::vector<std::uint8_t> longer = waitForStill();
    ASSERT_FALSE(longer.empty());
    savePng("watch_caption_longer.png", longer);
    EXPECT_GT(differing(longer, moved, baseline - 30, baseline + 8), 100) << "the longer line does not show";

    saveInPlace(captions, withFirst("01  98.5 104  16  60 Medal za odwagę, order i wstęga za męstwo"));
    ASSERT_TRUE(waitForError(captions + ":")) << errors();
    EXPECT_NE(errors().find("entry 1: "), std::string::npos) << errors();
    EXPECT_NE(errors().find("pixels wide from"), std::string::npos) << errors();

    saveByRename(captions, original);
    ASSERT_TRUE(waitForError("vandrix: captions.txt builds again")) << errors();
    ASSERT_TRUE(waitUntil([&] { return !demoRunning() || differing(screenshot(), before, 0, height_ - 1) == 0; },
                          kStartLimit) && demoRunning())
        << "the line stays after it was moved back";

    ASSERT_EQ(key("Escape"), 0);
    expectEndsWithin(std::chrono::seconds(5), "vandrix did not end after Escape");
}

// The pictures' windows are in their source too: a save that moves picture 2 to the paused
// moment lays its silhouette over the scene there, and moving it back takes it away.
TEST_F(WatchScreen, APictureSavedWithANewWindowShowsThen) {
    const std::string pictures = copy_ + "/pictures/pictures.txt";
    const std::string original = readFile(pictures);
    const std::string window = "picture 2  206 214";
    const std::size_t at = original.find(window);
    ASSERT_NE(at, std::string::npos) << "the picture source has no picture 2 to move";
    std::string moved = original;
    moved.replace(at, window.size(), "picture 2  95 130");
    startWatching("fixed");
    ASSERT_TRUE(waitForFrame(width_, height_))
        << (demoRunning() ? "no frame appeared" : "vandrix ended early") << "\n" << errors();
    ASSERT_EQ(key("space"), 0);
    const std::vector<std::uint8_t> before = waitForStill();
    ASSERT_FALSE(before.empty()) << "the picture did not stop after Space";

    saveByRename(pictures, moved);
    ASSERT_TRUE(waitForError("vandrix: reloaded pictures.txt in ")) << errors();
    const std::vector<std::uint8_t> shown = waitForStill();
    ASSERT_FALSE(shown.empty());
    savePng("watch_picture_moved.png", shown);
    EXPECT_GT(differing(shown, before, kAreaTop, kAreaBottom), 5000) << "picture 2 does not show";
    EXPECT_EQ(differing(shown, before, 0, kAreaTop - 1), 0) << "the picture is not in the picture area";

    saveByRename(pictures, original);
    ASSERT_TRUE(waitUntil([&] { return !demoRunning() || differing(screenshot(), before, 0, height_ - 1) == 0; },
                          kStartLimit) && demoRunning())
        << "picture 2 stays after it was moved back\n" << errors();

    ASSERT_EQ(key("Escape"), 0);
    expectEndsWithin(std::chrono::seconds(5), "vandrix did not end after Escape");
}

// A source that cannot be read any more (a directory or a FIFO in its place, a loop of symbolic
// links, no permission) is said once each, on standard error, without holding the demo; once the
// source is back it builds again.
TEST_F(WatchScreen, ASourceThatCannotBeReadIsSaidOnceEach) {
    const std::string captions = copy_ + "/captions/captions.txt";
    const std::string kept = copy_ + "/captions.kept";
    startWatching("fixed");
    ASSERT_TRUE(waitForFrame(width_, height_))
        << (demoRunning() ? "no frame appeared" : "vandrix ended early") << "\n" << errors();
    struct Case {
        const char* what;
        std::function<void()> make;  // puts it in the source's place
        std::string message;
    };
    std::vector<Case> cases = {
        {"directory", [&] { ASSERT_EQ(mkdir(captions.c_str(), 0755), 0); }, "is a directory, not a file"},
        {"FIFO", [&] { ASSERT_EQ(mkfifo(captions.c_str(), 0644), 0); }, "is a FIFO, not a file"},
        {"loop", [&] { ASSERT_EQ(symlink("captions.txt", captions.c_str()), 0); }, "is a loop of symbolic links"},
    };
    // Without the right to read (root reads whatever the permissions say).
    if (geteuid() != 0) {
        cases.push_back({"no permission",
                         [&] {
                             std::filesystem::copy_file(kept, captions);
                             ASSERT_EQ(chmod(captions.c_str(), 0), 0);
                         },
                         "Permission denied"});
    }
    int rebuilt = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(std::rename(captions.c_str(), kept.c_str()), 0);
        c.make();
        const std::string message = captions + ": " + c.message + "\nvandrix: captions.txt cannot be read";
        ASSERT_TRUE(waitForError(message)) << errors();
        // Said once, however often the source is looked at; the demo goes on drawing.
        const std::vector<std::uint8_t> shown = screenshot();
        ASSERT_TRUE(waitForChange(shown)) << "the demo stopped drawing";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::string text = errors();
        std::size_t count = 0;
        for (std::size_t at = text.find(message); at != std::string::npos; at = text.find(message, at + 1)) ++count;
        EXPECT_EQ(count, 1u) << text;
        std::error_code error;
        std::filesystem::remove(captions, error);
        ASSERT_EQ(std::rename(kept.c_str(), captions.c_str()), 0);
        ++rebuilt;
        ASSERT_TRUE(waitUntil(
            [&] {
                const std::string now = errors();
                std::size_t n = 0;
                for (std::size_t at = now.find("vandrix: captions.txt builds again"); at != std::string::npos;
                     at = now.find("vandrix: captions.txt builds again", at + 1))
                    ++n;
                return !demoRunning() || n == static_cast<std::size_t>(rebuilt);
            },
            kStartLimit) && demoRunning())
            << errors();
    }
    ASSERT_EQ(key("Escape"), 0);
    expectEndsWithin(std::chrono::seconds(5), "vandrix did not end after Escape");
}

}  // namespace
