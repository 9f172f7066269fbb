// Pictures of the capture: the offline frame turned into top-down RGB, scaling, PNG encoding,
// time labels and the contact sheet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/capture/capture_options.h"

namespace vandrix {

// 8-bit RGB, rows top-down, no padding.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// The offline frame (512x384 RGBA, rows bottom-up) as top-down RGB: the whole frame, or only the
// 512x299 picture area between the bars.
void takeOfflineFrame(const std::uint8_t* rgbaBottomUp, bool bars, RgbImage* out);

// A whole frame of width x height RGBA pixels, rows bottom-up, as top-down RGB.
void takeFrame(const std::uint8_t* rgbaBottomUp, int width, int height, RgbImage* out);

// One axis of a resampling: for every output position the first source index and its weights
// (fixed point, summing to 1 << 14).
struct ScaleAxis {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::int32_t> weights;  // count[i] weights per position, concatenated
    std::vector<int> offset;
};

struct ScalePlan {
    int sourceWidth = 0;
    int sourceHeight = 0;
    int width = 0;
    int height = 0;
    ScaleFilter filter = ScaleFilter::smooth;
    ScaleAxis x;
    ScaleAxis y;
};

// Nearest takes the source pixel under each output pixel's centre; smooth is bilinear when
// enlarging and an area average when reducing.
ScalePlan makeScalePlan(int sourceWidth, int sourceHeight, int width, int height, ScaleFilter filter);
void scaleImage(const ScalePlan& plan, const RgbImage& source, RgbImage* out);

// Where a picture of one shape goes in a frame of another without being stretched: the largest
// rectangle of the picture's shape inside the frame, centred, black bars on two sides. A frame
// whose shape is the picture's to within 1 % is filled whole.
struct FitRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
FitRect fitInside(int pictureWidth, int pictureHeight, int width, int height);

// `picture` at `at` in a black frame of width x height.
void placeInBlack(const RgbImage& picture, const FitRect& at, int width, int height, RgbImage* out);

// PNG of the image, 8-bit RGB, zlib at `level` (0 to 9). False with a reason on failure.
bool encodePng(const RgbImage& image, int level, std::vector<std::uint8_t>* png, std::string* error);

// Draws `text` (ASCII) with the demo's caption glyphs, pen starting at x on the baseline row y.
// Returns the pen position after the text.
int drawText(RgbImage* image, int x, int baseline, const std::string& text, std::uint8_t r, std::uint8_t g,
             std::uint8_t b);

// Width in pixels of `text` in the caption glyphs.
int textWidth(const std::string& text);

// "m:ss.ss" for a time in seconds given as a fraction.
std::string formatTime(std::uint64_t numerator, std::uint64_t denominator);

// A grid of thumbnails, `columns` wide, each with its label centred under it.
struct SheetEntry {
    RgbImage thumbnail;
    std::string label;
};
RgbImage makeContactSheet(const std::vector<SheetEntry>& entries, int columns, const std::string& title);

}  // namespace vandrix
