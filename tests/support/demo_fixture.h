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

    static inline DemoState state{};
};

}  // namespace vandrix
