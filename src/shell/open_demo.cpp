// Opening and closing the demo around its frames: apart from the frame body, so that programs
// that draw frames on a context of their own need no display backend.
#include "platform/display.h"
#include "shell/frame.h"

namespace vandrix {

bool openDemo(DemoState* state) {
    displayChangeMode(displayWidth, displayHeight, displayColorBits);
    if (!displayOpen("Vandrix")) {
        displayClose();
        displayRestoreMode();
        return false;
    }
    setInitialGlState();
    if (state->frameWidth <= 0 || state->frameHeight <= 0) displayDrawableSize(&state->frameWidth, &state->frameHeight);
    createDemoContent(state);
    return true;
}

void closeDemo(DemoState* state) {
    freeDemoContent(state);
    displayReleaseContext();
    displayClose();
    displayRestoreMode();
}

}  // namespace vandrix
