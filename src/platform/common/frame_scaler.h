// Shows the demo's 512x384 frame on a screen of another size, larger or smaller, filling its
// height at 4:3 (or its width, on a screen narrower than 4:3) with black bars beside it,
// nearest-neighbour so the pixels stay crisp.
//
// Where the context has framebuffer objects, the frame is drawn into a framebuffer of the
// scaler's own (a colour texture in the window's format, 24-bit depth): each present draws that
// texture as one quad into the back buffer, clears only the bars around it, and binds the
// framebuffer again for the next frame, so neither the frame's clear nor anything else touches the
// whole screen twice. The first frame, drawn before the scaler had a framebuffer, is taken from
// the back buffer's bottom-left corner. Elsewhere (OpenGL 1.1 alone, as on Windows) the frame,
// drawn in the bottom-left corner of the back buffer, is copied into a texture first and drawn
// back by the same quad.
#pragma once

namespace vandrix {

struct FrameScaler {
    unsigned texture = 0;      // the copy's texture, made at its first present
    unsigned framebuffer = 0;  // the frame's own framebuffer, its colour texture and depth
    unsigned colour = 0;       // renderbuffer, while in use
    unsigned depth = 0;
    bool triedFramebuffer = false;  // whether the framebuffer was tried (made, or found impossible)
    bool copyOnly = false;          // set before the first present: always copy through the texture
};

// With the frame drawn, scales it over the back buffer of width x height pixels. Every GL state it
// changes is put back, except that the scaler's framebuffer is left bound once it has one: the
// next frame draws into it. A buffer of exactly the frame's size is left as it is until the
// scaler has a framebuffer (then the frame is copied into it unscaled). On a buffer too small to
// hold the frame, the first present shows black and makes the framebuffer, and the frames drawn
// into it are scaled down; without framebuffers (OpenGL 1.1 alone) such a buffer shows the
// frame's bottom-left corner unscaled.
void frameScalerPresent(FrameScaler* scaler, int width, int height);

// Deletes the texture and the framebuffer, binding the window's own again; the context must
// still be current.
void frameScalerRelease(FrameScaler* scaler);

}  // namespace vandrix
