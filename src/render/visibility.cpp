// The box windows: one box is shown at three places in turn, objects 166, 168 and 169 of the
// scene each drawn in their own window of the timeline's frames.
#include "render/visibility.h"

namespace vandrix {

namespace {

constexpr int boxFree = 166;
constexpr int boxHeld = 168;
constexpr int boxCarried = 169;
constexpr double boxPickedUp = 5260.0;
constexpr double boxLoaded = 5530.0;

}  // namespace

bool objectVisibleAtFrame(int index, double frame) {
    switch (index) {
        case boxFree:
            return frame < boxPickedUp;
        case boxHeld:
            return frame >= boxPickedUp && frame < boxLoaded;
        case boxCarried:
            return frame >= boxLoaded;
        default:
            return true;
    }
}

}  // namespace vandrix
