// The caption overlay: the timed lines, their places and their fades.
#include "shell/captions.h"

#include <cmath>

namespace vandrix {

namespace {

constexpr double halfPi = static_cast<double>(1.5707964f);
constexpr double rowStep = static_cast<double>(0.11111111f);     // one row: 1/9 of the half height
constexpr double columnStep = static_cast<double>(0.027777778f);  // one column: 1/36 of the half width
constexpr double peakAlpha = static_cast<double>(0.75f);

constexpr CaptionKind R = CaptionKind::row;
constexpr CaptionKind C = CaptionKind::columnAndRow;

struct CaptionPlace {
    CaptionKind kind;
    std::int32_t column;
    std::int32_t row;
    float start;
    float end;
};

constexpr CaptionPlace places[captionCount] = {
    {R, 0, 16, 9, 11},     {R, 0, 14, 10, 12},    {R, 0, 12, 11, 13},    {R, 0, 10, 12, 14},
    {R, 0, 16, 15, 17},    {R, 0, 14, 16, 18},    {R, 0, 16, 17, 20},    {R, 0, 16, 23, 26},
    {R, 0, 14, 24, 26},    {C, 42, 14, 25, 28},   {C, 29, 16, 26, 28},   {R, 0, 0, 37, 40},
    {R, 0, 2, 38, 41},     {R, 0, 0, 40, 43},     {R, 0, 2, 41, 44},     {R, 0, 4, 41, 44},
    {R, 0, 14, 48, 54},    {C, 10, 16, 49, 55},   {C, 26, 16, 70, 73},   {C, 25, 14, 71, 73},
    {C, 10, 12, 72, 75},   {R, 0, 0, 84, 86},     {R, 0, 2, 85, 87},     {R, 0, 4, 86, 89},
    {R, 0, 16, 94, 96},    {R, 0, 14, 95, 97},    {R, 0, 16, 96, 98},    {R, 0, 0, 104, 106},
    {R, 0, 2, 105, 107},   {R, 0, 4, 106, 108},   {C, 45, 2, 112, 114},  {C, 34, 0, 113, 116},
    {C, 34, 2, 114, 117},  {C, 46, 6, 123, 125},  {C, 36, 8, 124, 127},  {R, 0, 16, 141, 143},
    {R, 0, 14, 142, 145},  {R, 0, 16, 143, 146},  {C, 47, 14, 150, 152}, {C, 25, 12, 151, 153},
    {C, 22, 10, 152, 154}, {C, 20, 8, 153, 155},
};

struct Table {
    Caption entries[captionCount];
    Table() {
        for (int i = 0; i < captionCount; ++i) {
            const CaptionPlace& p = places[i];
            entries[i] = Caption{p.kind, p.column, p.row, p.start, p.end, captionText(i + 1)};
        }
    }
};

float rowY(std::int32_t row) { return static_cast<float>(1.0 - row * rowStep - rowStep); }

}  // namespace

const Caption* captionTable() {
    static Table table;
    // The texts may have been rebuilt while the demo plays (useCaptionBytes).
    for (int i = 0; i < captionCount; ++i) table.entries[i].text = captionText(i + 1);
    return table.entries;
}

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
