// The offline display: an OSMesa context of 512x384 with a 24-bit depth buffer that renders into
// memory. There is no window, no mode to change and no message other than a requested quit.
#include <GL/osmesa.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/display.h"
#include "platform/gl.h"
#include "platform/offline/display_offline.h"

namespace vandrix {

namespace {

struct OfflineDisplay {
    OSMesaContext context = nullptr;
    std::vector<std::uint8_t> frame;
    long frames = 0;
    std::atomic<bool> quitRequested{false};
};

OfflineDisplay display;

}  // namespace

void displaySetOptions(DisplayOptions) {}

void displayDrawableSize(int* width, int* height) {
    *width = displayWidth;
    *height = displayHeight;
}

void displayChangeMode(int, int, int) {}

// The only way to fail is OSMesa refusing a context, which says nothing more.
const char* displayOpenProblem() { return "OSMesa could not make an offscreen OpenGL context"; }

bool displayOpen(const char*) {
    if (display.context != nullptr) return true;
    display.context = OSMesaCreateContextExt(OSMESA_RGBA, displayDepthBits, 0, 0, nullptr);
    if (display.context == nullptr) return false;
    display.frame.assign(static_cast<std::size_t>(displayWidth) * displayHeight * 4, 0);
    if (!OSMesaMakeCurrent(display.context, display.frame.data(), GL_UNSIGNED_BYTE, displayWidth, displayHeight)) {
        OSMesaDestroyContext(display.context);
        display.context = nullptr;
        display.frame.clear();
        return false;
    }
    display.frames = 0;
    display.quitRequested = false;
    return true;
}

DisplayPoll displayPoll() {
    if (display.quitRequested.exchange(false)) return DisplayPoll::quit;
    return DisplayPoll::empty;
}

// No keys reach this display.
DisplayKey displayTakeKey() { return DisplayKey::none; }

void displaySwapBuffers() {
    if (display.context == nullptr) return;
    glFinish();
    ++display.frames;
}

void displayReleaseContext() {
    if (display.context == nullptr) return;
    OSMesaMakeCurrent(nullptr, nullptr, GL_UNSIGNED_BYTE, 0, 0);
    OSMesaDestroyContext(display.context);
    display.context = nullptr;
}

// The frame stays readable after the close, so that the last picture of a run can be looked at.
void displayClose() {}

void displayRestoreMode() {}

const std::uint8_t* offlineFramePixels() { return display.frame.empty() ? nullptr : display.frame.data(); }

long offlineFrameCount() { return display.frames; }

void offlineRequestQuit() { display.quitRequested = true; }

}  // namespace vandrix
