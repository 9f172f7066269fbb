// The fixed renderer's 512x384 frame shown on a larger (or smaller) buffer by the display scaler:
// drawn through the scaler's own framebuffer, the picture is the same to the byte as the copy
// through a texture that the scaler makes where there are no framebuffers (and always made before),
// and both are the frame drawn at its own size, scaled nearest-neighbour, with black bars.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/osmesa.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/common/frame_scaler.h"
#include "platform/display.h"
#include "platform/gl.h"
#include "png_writer.h"
#include "shell/frame.h"

namespace vandrix {
namespace {

using Pixels = std::vector<std::uint8_t>;

// An OSMesa context of its own size and format (RGBA, or the 16-bit 565 of the demo's display
// mode) with the demo's content on the fixed renderer.
struct Screen {
    OSMesaContext context = nullptr;
    GLenum format = OSMESA_RGBA;
    int width = 0, height = 0;
    Pixels memory;
    DemoState state;

    bool open(GLenum pixelFormat, int w, int h) {
        format = pixelFormat;
        width = w;
        height = h;
        context = OSMesaCreateContextExt(format, displayDepthBits, 0, 0, nullptr);
        const GLenum type = format == OSMESA_RGB_565 ? GL_UNSIGNED_SHORT_5_6_5 : GL_UNSIGNED_BYTE;
        memory.assign(static_cast<std::size_t>(w) * h * 4, 0);
        if (context == nullptr || !OSMesaMakeCurrent(context, memory.data(), type, w, h)) return false;
        state.renderer = findFrameRenderer("fixed");
        state.request = FrameRequest{w, h};
        return state.renderer != nullptr && createDemoContent(&state);
    }
    ~Screen() {
        if (context == nullptr) return;
        freeDemoContent(&state);
        OSMesaDestroyContext(context);
    }
    // The window's own framebuffer as RGBA rows bottom-up.
    Pixels read() {
        glFinish();
        GLint bound = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        Pixels rgba(static_cast<std::size_t>(width) * height * 4);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
        return rgba;
    }
};

// Where the frame lands: the buffer's height at 4:3 (its width where narrower), centred, on a
// buffer larger or smaller than the frame.
struct Place {
    int x, y, width, height;
};
Place placeOf(int w, int h) {
    int pw = h * displayWidth / displayHeight, ph = h;
    if (pw > w) {
        pw = w;
        ph = w * displayHeight / displayWidth;
    }
    return {(w - pw) / 2, (h - ph) / 2, pw, ph};
}

// Whether `shown` (w x h) is the frame (512x384 RGBA) placed at placeOf, each pixel a texel of the
// frame at its place or at a neighbour of it (where a pixel centre falls on a texel edge or corner
// the rounding of the texture coordinate decides), and black around it.
::testing::AssertionResult scaledNearest(const Pixels& shown, const Pixels& frame, int w, int h) {
    const Place p = placeOf(w, h);
    int inexact = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* o = &shown[(static_cast<std::size_t>(y) * w + x) * 4];
            const int fx = x - p.x, fy = y - p.y;
            if (fx < 0 || fy < 0 || fx >= p.width || fy >= p.height) {
                if (o[0] != 0 || o[1] != 0 || o[2] != 0)
                    return ::testing::AssertionFailure() << "not black at " << x << "," << y;
                continue;
            }
            const int sx = (2 * fx + 1) * displayWidth / (2 * p.width);
            const int sy = (2 * fy + 1) * displayHeight / (2 * p.height);
            auto same = [&](int tx, int ty) {
                if (tx < 0 || ty < 0 || tx >= displayWidth || ty >= displayHeight) return false;
                const std::uint8_t* s = &frame[(static_cast<std::size_t>(ty) * displayWidth + tx) * 4];
                return s[0] == o[0] && s[1] == o[1] && s[2] == o[2];
            };
            if (same(sx, sy)) continue;
            ++inexact;
            // A centre on a texel corner (as when scaling down by 1.28) may take a diagonal one.
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx) near = same(sx + dx, sy + dy);
            if (!near)
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is not texel " << sx << "," << sy
                                                     << " nor a neighbour";
        }
    // Texel edges fall on pixel centres along a few columns and rows at most.
    if (inexact > (w + h) * 4) return ::testing::AssertionFailure() << inexact << " pixels off their texel";
    return ::testing::AssertionSuccess();
}

// Pixels whose colour differs.
int differing(const Pixels& a, const Pixels& b) {
    int count = 0;
    for (std::size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
        if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ++count;
    return count + static_cast<int>(a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) / 4;
}

// Puts the frame (512x384 RGBA) into the bottom-left corner of the window's framebuffer as it is.
void putFrame(const Pixels& frame) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    for (GLenum off : {GL_DEPTH_TEST, GL_FOG, GL_BLEND, GL_TEXTURE_2D, GL_DITHER, GL_LIGHTING}) glDisable(off);
    glWindowPos2i(0, 0);
    glDrawPixels(displayWidth, displayHeight, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
    glPopAttrib();
}

// The scene alone, the glass over much of the frame, four caption lines, a picture, the fade.
const float times[] = {30.0f, 102.0f, 152.5f, 200.0f, 222.0f};

// The frames as the demo draws them in its own 512x384 display mode are the reference. Drawn
// through the scaler's framebuffer, each frame is that frame (to within a few pixels), and the
// picture shown is to the byte what the copy through a texture (the scaler of OpenGL 1.1, and the
// only one before) shows of the same frame: scaled nearest-neighbour to the buffer's height (or
// width) at 4:3, black bars around.
TEST(FrameScaler, FramebufferShowsTheFrameAsTheCopyDidScaledWithBlackBars) {
    struct Case {
        GLenum format;
        int width, height;
    };
    const Case cases[] = {
        {OSMESA_RGBA, 1280, 720},     // wider than 4:3: bars at the sides, 1.875 times
        {OSMESA_RGBA, 1000, 1000},    // narrower: bars above and below
        {OSMESA_RGB_565, 1024, 768},  // the display mode's 16 bits, exactly twice the size
        {OSMESA_RGBA, 1920, 1080},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) +
                                 (c.format == OSMESA_RGB_565 ? "_565" : "");
        SCOPED_TRACE(name);
        std::vector<Pixels> frames;
        {
            Screen own;
            ASSERT_TRUE(own.open(c.format, displayWidth, displayHeight)) << "no OSMesa context";
            for (const float t : times) {
                drawFrame(&own.state, t);
                frames.push_back(own.read());
            }
        }
        Screen screen;
        ASSERT_TRUE(screen.open(c.format, c.width, c.height)) << "no OSMesa context";
        FrameScaler copy;
        copy.copyOnly = true;
        FrameScaler framebuffer;
        // The first frame is drawn before the scaler has its framebuffer.
        drawFrame(&screen.state, 0.0f);
        frameScalerPresent(&framebuffer, c.width, c.height);
        ASSERT_NE(framebuffer.framebuffer, 0u) << "OSMesa has framebuffer objects";
        for (std::size_t i = 0; i < std::size(times); ++i) {
            SCOPED_TRACE(times[i]);
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer.framebuffer);
            drawFrame(&screen.state, times[i]);
            Pixels inside(frames[i].size());
            glReadPixels(0, 0, displayWidth, displayHeight, GL_RGBA, GL_UNSIGNED_BYTE, inside.data());
            // The same frame: llvmpipe may round a few pixels of small, far geometry otherwise in
            // another buffer (as in the back buffer's corner, where the frame was drawn before).
            EXPECT_LE(differing(inside, frames[i]), 16) << "the frame in the scaler's framebuffer";
            // Whatever the back buffer held before (here magenta) is gone: bars and picture are drawn.
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer.framebuffer);
            frameScalerPresent(&framebuffer, c.width, c.height);
            const Pixels drawn = screen.read();

            putFrame(inside);
            frameScalerPresent(&copy, c.width, c.height);
            const Pixels copied = screen.read();

            EXPECT_EQ(differing(drawn, copied), 0);
            EXPECT_TRUE(scaledNearest(drawn, inside, c.width, c.height));
            if (i == 1) {
                testing::writePng(testing::testOutputPath("scaler_" + name + ".png"), drawn.data(), c.width,
                                  c.height);
            }
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        frameScalerRelease(&copy);
        frameScalerRelease(&framebuffer);
    }
}

// A window smaller than the frame (in either direction) cannot hold the frame drawn into it: the
// first present shows black and gives the scaler its framebuffer, and from then on every frame is
// drawn whole there and shown scaled down, nearest-neighbour, with black bars, as on a larger one.
TEST(FrameScaler, ScalesTheFrameDownIntoASmallerWindow) {
    struct Case {
        int width, height;
    };
    const Case cases[] = {
        {320, 240},  // 4:3, 0.625 times
        {600, 300},  // wider than the frame but not as high: bars at the sides
        {300, 380},  // narrower: bars above and below
    };
    std::vector<Pixels> frames;
    {
        Screen own;
        ASSERT_TRUE(own.open(OSMESA_RGBA, displayWidth, displayHeight)) << "no OSMesa context";
        for (const float t : times) {
            drawFrame(&own.state, t);
            frames.push_back(own.read());
        }
    }
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(name);
        Screen screen;
        ASSERT_TRUE(screen.open(OSMESA_RGBA, c.width, c.height)) << "no OSMesa context";
        FrameScaler scaler;
        drawFrame(&screen.state, 0.0f);
        glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        frameScalerPresent(&scaler, c.width, c.height);
        ASSERT_NE(scaler.framebuffer, 0u) << "OSMesa has framebuffer objects";
        const Pixels first = screen.read();
        EXPECT_EQ(differing(first, Pixels(first.size(), 0)), 0) << "the first present is black";
        for (std::size_t i = 0; i < std::size(times); ++i) {
            SCOPED_TRACE(times[i]);
            glBindFramebuffer(GL_FRAMEBUFFER, scaler.framebuffer);
            drawFrame(&screen.state, times[i]);
            Pixels inside(frames[i].size());
            glReadPixels(0, 0, displayWidth, displayHeight, GL_RGBA, GL_UNSIGNED_BYTE, inside.data());
            EXPECT_LE(differing(inside, frames[i]), 16) << "the whole frame in the scaler's framebuffer";
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glBindFramebuffer(GL_FRAMEBUFFER, scaler.framebuffer);
            frameScalerPresent(&scaler, c.width, c.height);
            const Pixels drawn = screen.read();
            EXPECT_TRUE(scaledNearest(drawn, inside, c.width, c.height));
            if (i == 1) {
                testing::writePng(testing::testOutputPath("scaler_small_" + name + ".png"), drawn.data(), c.width,
                                  c.height);
            }
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        frameScalerRelease(&scaler);
    }
}

}  // namespace
}  // namespace vandrix
