// The frames the web page is held against: the shader renderer on an OpenGL ES 3.0 context (the
// dialect WebGL 2 runs), drawn natively at 512x384 for the demo times given. Writes each frame as
// raw RGBA, bottom row first (native_<time>.rgba), and as PNG (native_<time>.png) into a folder.
//
//   web_native_frames OUT_DIR TIME...
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gl_offscreen.h"
#include "png_writer.h"
#include "scene/link.h"
#include "scene/loader.h"
#include "shell/frame_shader.h"

int main(int argc, char** argv) {
    using namespace vandrix;
    if (argc < 3) {
        std::fprintf(stderr, "usage: web_native_frames OUT_DIR TIME...\n");
        return 2;
    }
    constexpr int width = 512;
    constexpr int height = 384;
    testing::OffscreenGl gl;
    if (!testing::openOffscreenGl(&gl, testing::GlKind::es30, width, height)) {
        std::fprintf(stderr, "web_native_frames: no OpenGL ES 3.0 context without a display\n");
        return 1;
    }
    Scene scene = loadScene("test.dmp");
    ShaderFrame frame;
    if (!createShaderFrame(&frame, &scene, frameLayout(width, height))) return 1;
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string time = argv[i];
        drawShaderFrame(&frame, &scene, std::strtof(time.c_str(), nullptr));
        const std::vector<std::uint8_t> pixels = testing::readOffscreenGl(&gl);
        const std::string base = std::string(argv[1]) + "/native_" + time;
        std::ofstream raw(base + ".rgba", std::ios::binary);
        raw.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
        if (!raw || !testing::writePng(base + ".png", pixels.data(), width, height)) {
            std::fprintf(stderr, "web_native_frames: cannot write %s\n", base.c_str());
            status = 1;
        }
    }
    freeShaderFrame(&frame);
    freeScene(&scene);
    testing::closeOffscreenGl(&gl);
    return status;
}
