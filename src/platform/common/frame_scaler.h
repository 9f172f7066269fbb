// Shows the demo's 512x384 frame on a screen of another size: the frame, drawn in the bottom-left
// corner of the back buffer, is copied into a texture and drawn back over the whole buffer,
// filling its height at 4:3 (or its width, on a screen narrower than 4:3) with black bars beside
// it, nearest-neighbour so the pixels stay crisp. Needs nothing beyond OpenGL 1.1.
#pragma once

namespace vandrix {

struct FrameScaler {
    unsigned texture = 0;  // made at the first present
};

// With the frame drawn, scales it over the back buffer of width x height pixels. Every GL state it
// changes is put back, so the demo's own drawing never knows. A buffer of exactly the frame's size,
// or one too small to hold it, is left as it is.
void frameScalerPresent(FrameScaler* scaler, int width, int height);

// Deletes the texture; the context must still be current.
void frameScalerRelease(FrameScaler* scaler);

}  // namespace vandrix
