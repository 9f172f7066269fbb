// Offline pictures of the scene for the content tests and the preview program: the picture
// area of a frame as RGB, and a contact sheet of many frames labelled with their times.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/frame.h"

namespace vandrix::content {

inline constexpr int kPictureWidth = 512;
inline constexpr int kPictureHeight = pictureAreaHeight;

// An RGB picture, rows top first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// The picture area after the whole frame body at demo time t (scene, pictures, captions).
Picture frameAt(DemoState* state, float t);

// The picture area with the scene alone at scene time t, over the background colour.
Picture sceneAt(DemoState* state, float t);

// How many pixels differ from the colour (r, g, b) by more than tolerance in some channel.
int pixelsDifferingFrom(const Picture& picture, int r, int g, int b, int tolerance);

// Frames scaled down by an integer factor and laid out in a grid with their labels drawn in.
Picture contactSheet(const std::vector<Picture>& frames, const std::vector<std::string>& labels, int columns,
                     int shrink);

bool writePicture(const std::string& path, const Picture& picture);

// Relative luminance (0 to 1) of an sRGB colour given as 0-255 values, as the web's
// accessibility guidelines define it.
double relativeLuminance(double r, double g, double b);

// Motion: the mean absolute change of the grey level (0-255) between the scene at t and at t +
// 0.25 s, averaged over the frames from `from` up to `to` seconds taken every quarter second.
double meanMotion(DemoState* state, float from, float to);

// The legibility of one caption line (0-based index into the caption table): the contrast ratio
// between its glyphs, white at 75 % over the picture, and the picture behind them, from the mean
// relative luminances under the glyphs. The worst of the frames every quarter second while the
// line is at least half visible; `worstTime` receives that frame's time.
double captionContrast(DemoState* state, int index, float* worstTime);

}  // namespace vandrix::content
