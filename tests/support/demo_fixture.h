// One open demo for a whole test suite: the offline display, the initial OpenGL state and the demo's
// content, opened and closed as the demo itself does (openDemo, closeDemo).
#pragma once

#include <gtest/gtest.h>

#include "shell/frame.h"

namespace vandrix {

class DemoFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(openDemo(&state)) << "no offline OpenGL context"; }
    static void TearDownTestSuite() { closeDemo(&state); }

    // A scene with nothing in it before a plain background: its frames show the overlays alone.
    // Its fog starts beyond the caption glyphs' raster positions, which the fixed pipeline fogs.
    static Scene plainScene(float red, float green, float blue) {
        Scene scene{};
        scene.background[0] = red;
        scene.background[1] = green;
        scene.background[2] = blue;
        scene.background[3] = 1.0f;
        scene.fogStart = 1.0f;
        scene.fogEnd = 2.0f;
        return scene;
    }

    static inline DemoState state{};
};

}  // namespace vandrix
