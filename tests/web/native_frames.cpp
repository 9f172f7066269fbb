// The frames the web page is held against: the shader renderer on an OpenGL ES 3.0 context (the
// dialect WebGL 2 runs), drawn natively at 512x384 for the demo times given. Writes each frame as
// raw RGBA, bottom row first (native_<time>.rgba), and as PNG (native_<time>.png) into a folder.
// For each time it also plays the demo's song from the start on the output's manual device, seeks
// it to that time as the demo does, and writes the demo time the seek landed on
// (native_seek_<time>.txt) with the frame at that time (native_seek_<time>.rgba and .png): what
// the page must show after the same seek.
//
//   web_native_frames OUT_DIR TIME...
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gl_offscreen.h"
#include "music/output.h"
#include "png_writer.h"
#include "scene/link.h"
#include "scene/loader.h"
#include "shell/demo.h"

namespace {

constexpr int width = 512;
constexpr int height = 384;

// The frame at demo time t as <base>.rgba and <base>.png.
bool writeFrame(vandrix::testing::OffscreenGl* gl, const vandrix::Frame& frame, vandrix::Scene* scene, float t,
                const std::string& base) {
    using namespace vandrix;
    drawFrameWith(frame, scene, t);
    const std::vector<std::uint8_t> pixels = testing::readOffscreenGl(gl);
    std::ofstream raw(base + ".rgba", std::ios::binary);
    raw.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    if (raw && testing::writePng(base + ".png", pixels.data(), width, height)) return true;
    std::fprintf(stderr, "web_native_frames: cannot write %s\n", base.c_str());
    return false;
}

// The demo time a seek to t lands on, from a start of the song as the demo starts it.
bool seekLanding(float t, float* landed) {
    using namespace vandrix;
    if (!musicStart()) return false;
    DemoState timeline;
    startDemoClock(&timeline);
    const bool sought = seekDemo(&timeline, t);
    *landed = demoTime(&timeline);
    musicStop();
    return sought;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vandrix;
    if (argc < 3) {
        std::fprintf(stderr, "usage: web_native_frames OUT_DIR TIME...\n");
        return 2;
    }
    testing::OffscreenGl gl;
    if (!testing::openOffscreenGl(&gl, testing::GlKind::es30, width, height)) {
        std::fprintf(stderr, "web_native_frames: no OpenGL ES 3.0 context without a display\n");
        return 1;
    }
    Scene scene = loadScene("test.dmp");
    Frame frame;
    if (!openFrame(&frame, findFrameRenderer("shader"), &scene, FrameRequest{width, height}, false)) return 1;
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string time = argv[i];
        const std::string folder = argv[1];
        if (!writeFrame(&gl, frame, &scene, std::strtof(time.c_str(), nullptr), folder + "/native_" + time)) status = 1;
        float landed = 0.0f;
        if (!seekLanding(std::strtof(time.c_str(), nullptr), &landed)) {
            std::fprintf(stderr, "web_native_frames: the song did not play or seek to %s s\n", time.c_str());
            status = 1;
            continue;
        }
        const std::string base = folder + "/native_seek_" + time;
        std::FILE* text = std::fopen((base + ".txt").c_str(), "w");
        if (!text || std::fprintf(text, "%.9g\n", static_cast<double>(landed)) < 0 || std::fclose(text) != 0) {
            std::fprintf(stderr, "web_native_frames: cannot write %s.txt\n", base.c_str());
            status = 1;
        }
        if (!writeFrame(&gl, frame, &scene, landed, base)) status = 1;
    }
    closeFrame(&frame);
    freeScene(&scene);
    testing::closeOffscreenGl(&gl);
    return status;
}
