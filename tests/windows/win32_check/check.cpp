// Checks of the win32 backend that only Windows (or wine) can run: the feeder thread and the
// process priority, the waveOut device's play position, the window's messages, the caption glyph
// lists built from the system font, and shutdown after the window was closed from outside.
// Prints one line per check; the exit status is 0 only when every check passed.
#include "platform/gl.h"

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/display.h"
#include "platform/glyphs.h"
#include "platform/thread.h"
#include "platform/wave_device.h"
#include "platform/win32/display_win32.h"

namespace {

using namespace vandrix;

int passed = 0;
int failed = 0;

void check(bool ok, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", text);
    std::fflush(stdout);
    (ok ? passed : failed) += 1;
}

double seconds() {
    LARGE_INTEGER now;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// ---- feeder thread and priorities

std::atomic<int> feederPriority{0};
std::atomic<int> feederRan{0};

int feederProbe() {
    Sleep(50);  // the priority is set just after the thread starts
    feederPriority = GetThreadPriority(GetCurrentThread());
    feederRan = 1;
    return 0;
}

void checkThreads() {
    check(feederThreadStart(feederProbe), "the feeder thread starts");
    feederThreadRelease();
    check(feederRan == 1, "the feeder procedure has run once its thread is released");
    check(feederPriority == THREAD_PRIORITY_TIME_CRITICAL, "the feeder runs at time-critical priority (%d)",
          feederPriority.load());

    raiseProcessPriority();
    const DWORD priorityClass = GetPriorityClass(GetCurrentProcess());
    // Without the right to the real-time class Windows grants the high class instead.
    check(priorityClass == REALTIME_PRIORITY_CLASS || priorityClass == HIGH_PRIORITY_CLASS,
          "the process is raised to the real-time priority class (class 0x%lx)", priorityClass);
    SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
}

// ---- waveOut

void checkWaveDevice() {
    constexpr std::uint32_t ringFrames = 88400;
    constexpr std::uint32_t ringBytes = ringFrames * 4;
    if (!waveDeviceOpen(44100)) {
        check(false, "waveOut opens on the wave mapper at 44100 Hz, 16-bit stereo");
        return;
    }
    check(!waveDeviceIsSilent(), "waveOut is a device that is heard");

    // A quiet 441 Hz tone: 100 samples per period, so the ring loops without a click.
    std::vector<std::int16_t> ring(ringFrames * 2);
    for (std::uint32_t i = 0; i < ringFrames; ++i) {
        const auto v = static_cast<std::int16_t>(4000.0 * std::sin(6.283185307179586 * (i % 100) / 100.0));
        ring[2 * i] = v;
        ring[2 * i + 1] = v;
    }
    WaveHeader header{ring.data(), ringBytes, kWaveBeginLoop | kWaveEndLoop, 0xffffffffu};
    waveDeviceStart(&header);
    check((header.flags & kWavePrepared) != 0, "the looping header is prepared");
    const double written = seconds();
    std::uint32_t last = 0;
    bool monotonic = true;
    double t0 = 0.0;
    std::uint32_t p0 = 0;
    // Until the device has played more than the ring: a header that stopped at its end instead
    // of looping shows here. The rate is taken from the moment the device has surely started.
    while (last <= ringBytes + 44100 && seconds() - written < 15.0) {
        Sleep(10);
        if (t0 == 0.0 && seconds() - written >= 0.3) {
            t0 = seconds();
            p0 = waveDevicePosition();
        }
        const std::uint32_t p = waveDevicePosition();
        if (p < last) monotonic = false;
        last = p;
    }
    const double t1 = seconds();
    const double rate = t0 > 0.0 ? (last - p0) / (t1 - t0) : 0.0;
    check(monotonic, "the play position never goes back");
    check(last > ringBytes, "the ring loops: %u bytes played from a ring of %u", last, ringBytes);
    // The position counts bytes: frames counted as bytes would run at a quarter of the rate. A
    // busy machine makes a sound server fall behind, never run ahead, hence the wide lower bound.
    check(rate < 1.1 * 176400.0 && rate > 0.4 * 176400.0,
          "the position counts bytes at about the nominal rate: %.0f bytes/s of 176400", rate);

    waveDeviceStop(&header);
    check((header.flags & kWavePrepared) == 0, "the stop takes the header back");
    check(waveDevicePosition() == 0, "after the stop the position is 0 (%u)", waveDevicePosition());
    waveDeviceClose();
}

// ---- window and messages

// Takes every waiting message; true when one of them was the quit message.
bool drainMessages() {
    for (int i = 0; i < 1000; ++i) {
        const DisplayPoll poll = displayPoll();
        if (poll == DisplayPoll::quit) return true;
        if (poll == DisplayPoll::empty) return false;
    }
    return false;
}

void checkMessages(HWND window) {
    drainMessages();
    for (WPARAM key : {WPARAM{VK_SPACE}, WPARAM{'A'}, WPARAM{VK_RETURN}, WPARAM{VK_F1}}) {
        PostMessageA(window, WM_KEYDOWN, key, 0);
    }
    check(!drainMessages(), "keys other than Escape do nothing");
    PostMessageA(window, WM_KEYDOWN, VK_ESCAPE, 0);
    check(drainMessages(), "Escape makes the next polls end in the quit message");
}

// ---- caption glyphs

struct Frame {
    std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(displayWidth * displayHeight * 3);
    bool lit(int x, int y) const { return rgb[(static_cast<std::size_t>(y) * displayWidth + x) * 3] > 128; }
    bool columnLit(int x) const {
        for (int y = 0; y < displayHeight; ++y)
            if (lit(x, y)) return true;
        return false;
    }
};

// Draws `text` in white from the left edge of a black frame, as the captions draw their lines,
// and reads the frame back. Returns how far the raster position moved.
float drawText(GLuint listBase, const char* text, Frame* frame) {
    glViewport(0, 0, displayWidth, displayHeight);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1.0f, 1.0f, 1.0f);
    glRasterPos2f(-1.0f, 0.0f);
    GLfloat before[4] = {};
    glGetFloatv(GL_CURRENT_RASTER_POSITION, before);
    glPushAttrib(GL_LIST_BIT);
    glListBase(listBase - 32);
    glCallLists(static_cast<GLsizei>(std::strlen(text)), GL_UNSIGNED_BYTE, text);
    glPopAttrib();
    GLfloat after[4] = {};
    glGetFloatv(GL_CURRENT_RASTER_POSITION, after);
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, displayWidth, displayHeight, GL_RGB, GL_UNSIGNED_BYTE, frame->rgb.data());
    return after[0] - before[0];
}

void checkGlyphs() {
    const GLuint listBase = glGenLists(256);
    buildCaptionGlyphs(listBase);
    int missing = 0;
    for (GLuint code = 32; code <= 255; ++code)
        if (!glIsList(listBase + code - 32)) ++missing;
    check(missing == 0, "a glyph list for every code from 32 to 255 (%d missing)", missing);

    SIZE spaceSize{};
    GetTextExtentPoint32A(win32DeviceContext(), " ", 1, &spaceSize);
    Frame frame;
    const float space = drawText(listBase, " ", &frame);
    check(space >= 1.0f && std::fabs(space - static_cast<float>(spaceSize.cx)) < 0.5f,
          "the space moves the raster position by the font's space width (%.1f, font %ld)", space, spaceSize.cx);

    // "Medal za odwagę": three words, so exactly two gaps of at least most of a space between
    // the first and the last lit column.
    const float line = drawText(listBase, "Medal za odwag\xea", &frame);
    int first = -1;
    int last = -1;
    for (int x = 0; x < displayWidth; ++x)
        if (frame.columnLit(x)) {
            if (first < 0) first = x;
            last = x;
        }
    int wordGaps = 0;
    int run = 0;
    for (int x = first; first >= 0 && x <= last; ++x) {
        if (frame.columnLit(x)) {
            if (run >= 0.8 * space) ++wordGaps;
            run = 0;
        } else {
            ++run;
        }
    }
    check(first >= 0 && first < 4, "the line starts at the left edge of the viewport (column %d)", first);
    check(wordGaps == 2, "the words of a caption stay apart (%d gaps of a space, line %.0f pixels)", wordGaps, line);

    // Code 0xEA is Windows-1250's e with ogonek: a glyph of its own, not the plain e.
    Frame plain;
    Frame ogonek;
    drawText(listBase, "e", &plain);
    drawText(listBase, "\xea", &ogonek);
    int litPlain = 0;
    int different = 0;
    for (int y = 0; y < displayHeight; ++y)
        for (int x = 0; x < displayWidth; ++x) {
            litPlain += plain.lit(x, y) ? 1 : 0;
            different += plain.lit(x, y) != ogonek.lit(x, y) ? 1 : 0;
        }
    check(litPlain > 0 && different > 0, "code 0xEA draws the Eastern European e with ogonek (%d pixels differ)",
          different);
    glDeleteLists(listBase, 224);
}

}  // namespace

int main() {
    checkThreads();
    checkWaveDevice();

    displayChangeMode(displayWidth, displayHeight, displayColorBits);
    if (!displayOpen("Vandrix")) {
        check(false, "the window opens with a WGL context");
    } else {
        HWND window = WindowFromDC(win32DeviceContext());
        check(window != nullptr && IsWindowVisible(window), "the window opens with a WGL context and is shown");
        checkMessages(window);
        checkGlyphs();
        displaySwapBuffers();
        // Closing the window from outside destroys it and ends in the quit message; the usual
        // shutdown then still runs cleanly.
        PostMessageA(window, WM_CLOSE, 0, 0);
        check(drainMessages() && !IsWindow(window), "closing the window destroys it and posts the quit message");
    }
    displayReleaseContext();
    displayClose();
    displayRestoreMode();
    check(wglGetCurrentContext() == nullptr, "no context is current after shutdown");

    std::printf("win32 checks: %d of %d passed\n", passed, passed + failed);
    return failed == 0 ? 0 : 1;
}
