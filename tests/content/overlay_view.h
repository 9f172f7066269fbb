// How the picture overlay shows a mask, worked out independently of the mask tool: for tests that
// check where silhouettes land on screen.
#pragma once

#include <algorithm>

#include "data/masks.h"

namespace vandrix::content {

// A picture: which mask it shows, the quad's total translation and its half width.
struct PictureView {
    int number;
    int mask;
    double tx, ty, w;
};

inline constexpr PictureView pictureViews[] = {
    {1, 3, -0.25, 0.25, 1.0},
    {2, 1, 0.0, -0.5, 0.75},
    {3, 2, 0.0, -0.125, 0.5},
};

// The mask pixel byte shown at picture-area point (x, y), y counted down from the area's top
// edge, or -1 where the quad does not reach. Follows the overlay's texture path: texel k holds
// pixel byte 65535 - k, s = 1 on the quad's left edge, t = 0 on its top edge.
inline int shownMaskByteAt(const unsigned char* bmp, const PictureView& p, double x, double y) {
    const double ndcX = x / 256.0 - 1.0;
    const double ndcY = 1.0 - y / 149.5;
    const double lx = ndcX - p.tx, ly = ndcY - p.ty;
    if (lx < -p.w || lx >= p.w || ly <= -0.75 || ly > 0.75) return -1;
    const double s = (p.w - lx) / (2.0 * p.w);
    const double t = (0.75 - ly) / 1.5;
    const int column = std::min(255, static_cast<int>(s * 256.0));
    const int row = std::min(255, static_cast<int>(t * 256.0));
    const int k = row * 256 + column;
    return bmp[pictureMaskPixelOffset + 65535 - k];
}

// The same at the centre of picture-area pixel (x, y).
inline int shownMaskByte(const unsigned char* bmp, const PictureView& p, int x, int y) {
    return shownMaskByteAt(bmp, p, x + 0.5, y + 0.5);
}

// Whether a texel edge passes through the centre of pixel (x, y), so that the rasteriser may
// sample either neighbour there.
inline bool onTexelEdge(const unsigned char* bmp, const PictureView& p, int x, int y) {
    const int here = shownMaskByte(bmp, p, x, y);
    for (double dx : {-0.01, 0.01}) {
        for (double dy : {-0.01, 0.01}) {
            if (shownMaskByteAt(bmp, p, x + 0.5 + dx, y + 0.5 + dy) != here) return true;
        }
    }
    return false;
}

}  // namespace vandrix::content
