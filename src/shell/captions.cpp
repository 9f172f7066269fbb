// The caption overlay: where the lines lie and how they fade.
#include "shell/captions.h"

#include <cmath>

namespace vandrix {

namespace {

constexpr double halfPi = static_cast<double>(1.5707964f);
constexpr double rowStep = static_cast<double>(0.11111111f);     // one row: 1/9 of the half height
constexpr double columnStep = static_cast<double>(0.027777778f);  // one column: 1/36 of the half width
constexpr double peakAlpha = static_cast<double>(0.75f);

float rowY(std::int32_t row) { return static_cast<float>(1.0 - row * rowStep - rowStep); }

}  // namespace

float captionAlpha(float t, float start, float end) {
    const double td = t;
    double alpha;
    if (static_cast<double>(start) + 1.0 > td) {
        alpha = peakAlpha * std::sin((td - start) * halfPi);
    } else if (static_cast<double>(end) - 1.0 > td) {
        alpha = peakAlpha;
    } else {
        alpha = peakAlpha * std::sin((end - td) * halfPi);
    }
    return static_cast<float>(alpha);
}

void captionPosition(const Caption& caption, float* x, float* y) {
    *x = caption.kind == CaptionKind::row ? -1.0f : static_cast<float>(caption.column * columnStep - 1.0);
    *y = rowY(caption.row);
}

}  // namespace vandrix
