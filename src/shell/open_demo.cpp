// Opening and closing the demo around its frames: apart from the frame body, so that programs
// that draw frames on a context of their own need no display backend.
#include "platform/display.h"
#include "shell/frame.h"

namespace vandrix {

bool openDemo(DemoState* state) {
    displayChangeMode(displayWidth, displayHeight, displayColorBits);
    if (displayOpen("Vandrix")) {
        FrameRequest& request = state->request;
        if (request.width <= 0 || request.height <= 0) displayDrawableSize(&request.width, &request.height);
        if (createDemoContent(state)) return true;
        displayReleaseContext();
    }
    displayClose();
    displayRestoreMode();
    return false;
}

void closeDemo(DemoState* state) {
    freeDemoContent(state);
    displayReleaseContext();
    displayClose();
    displayRestoreMode();
}

}  // namespace vandrix
