/*
 * Turns captured RGBA frames into top-down RGB images, resamples them, fits them into frames of
 * another shape, encodes PNG, and draws caption text and contact sheets. Resampling has two steps:
 * makeScalePlan precomputes per-axis source indices and fixed-point weights once for a pair of
 * sizes, and scaleImage applies that plan to any number of images of the plan's source size. Text
 * uses a glyph table built from the caption glyph data on first use.
 */
#include "apps/capture/capture_image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/glyphs.h"
#include "png_writer.h"

namespace vandrix {

namespace {

// Weights carry 14 fractional bits, so 16384 stands for 1.0.
constexpr int weightBits = 14;
constexpr std::int32_t weightOne = 1 << weightBits;

// Builds, for each output index, the first source index, the number of weights, and where those
// weights start in the concatenated weights vector.
ScaleAxis makeAxis(int source, int size, ScaleFilter filter) {
    ScaleAxis axis;
    axis.first.resize(static_cast<std::size_t>(size));
    axis.count.resize(static_cast<std::size_t>(size));
    axis.offset.resize(static_cast<std::size_t>(size));
    const double scale = static_cast<double>(source) / size;
    for (int i = 0; i < size; ++i) {
        axis.offset[static_cast<std::size_t>(i)] = static_cast<int>(axis.weights.size());
        if (filter == ScaleFilter::nearest) {
            // The source pixel whose span holds the output pixel's centre, in integers.
            const auto j = static_cast<int>((2LL * i + 1) * source / (2LL * size));
            axis.first[static_cast<std::size_t>(i)] = j;
            axis.count[static_cast<std::size_t>(i)] = 1;
            axis.weights.push_back(weightOne);
            continue;
        }
        std::vector<double> w;
        int first = 0;
        double total = 0.0;
        if (scale > 1.0) {
            // Reducing: the area average, each source pixel weighted by how much of the output
            // pixel's span it covers.
            const double lo = i * scale;
            const double hi = (i + 1) * scale;
            first = static_cast<int>(std::floor(lo));
            // The last source pixel is the one that overlaps hi, clamped to the image; for source
            // 3 and size 2, output 0 spans 0 to 1.5 and covers pixels 0 and 1 with weights 1 and
            // 0.5.
            const int last = std::min(source - 1, static_cast<int>(std::ceil(hi)) - 1);
            for (int j = first; j <= last; ++j) {
                const double v = std::min<double>(j + 1, hi) - std::max<double>(j, lo);
                // A pixel touched only at the boundary weighs zero rather than a negative amount.
                w.push_back(v > 0.0 ? v : 0.0);
                total += w.back();
            }
        } else {
            // Enlarging: bilinear between the two nearest source pixels, edge pixels repeated.
            const double center = (i + 0.5) * scale - 0.5;
            const int left = static_cast<int>(std::floor(center));
            const double frac = center - left;
            // Clamping both neighbours to the image repeats edge pixels: for source 2 and size 4,
            // output 0 has centre -0.25, both neighbours become pixel 0, and it gets a single
            // weight of 1.
            first = std::max(0, std::min(left, source - 1));
            const int second = std::max(0, std::min(left + 1, source - 1));
            if (second == first) {
                w.push_back(1.0);
            } else {
                w.push_back(1.0 - frac);
                w.push_back(frac);
            }
            total = 1.0;
        }
        std::int32_t sum = 0;
        std::size_t biggest = 0;
        std::vector<std::int32_t> fixed(w.size());
        for (std::size_t k = 0; k < w.size(); ++k) {
            // Each weight is divided by the total and rounded; for source 3 and size 2, the
            // weights 1 and 0.5 over a total of 1.5 give 10923 and 5461.
            fixed[k] = static_cast<std::int32_t>(std::lround(w[k] / total * weightOne));
            sum += fixed[k];
            if (fixed[k] > fixed[biggest]) biggest = k;
        }
        // The rounding remainder goes to the heaviest weight, so each position's weights sum to
        // exactly 16384, which the overflow bound in scaleImage depends on.
        fixed[biggest] += weightOne - sum;
        axis.first[static_cast<std::size_t>(i)] = first;
        axis.count[static_cast<std::size_t>(i)] = static_cast<int>(fixed.size());
        axis.weights.insert(axis.weights.end(), fixed.begin(), fixed.end());
    }
    return axis;
}

// A glyph of the caption glyph file (data/glyphs.h).
struct Glyph {
    int width = 0;
    int height = 0;
    int xorig = 0;
    int yorig = 0;
    int advance = 0;
    // Packed bitmap with (width + 7) / 8 bytes a row and the most significant bit leftmost; row 0
    // lands on image row baseline + yorig, and each later row one row higher.
    const unsigned char* rows = nullptr;
};

// Indexed by byte value; codes with no glyph stay zeroed, with no rows and zero advance, so they
// draw nothing and take no width.
struct GlyphTable {
    Glyph glyphs[256];
    bool loaded = false;
};

const GlyphTable& glyphTable() {
    // Built on the first call only; loaded keeps what forEachCaptionGlyph returned, and glyph
    // codes outside 0 to 255 are dropped.
    static const GlyphTable table = [] {
        GlyphTable t;
        t.loaded = data::forEachCaptionGlyph(data::captionGlyphs, data::captionGlyphsSize, [&](const data::CaptionGlyph& g) {
            if (g.code >= 0 && g.code < 256) t.glyphs[g.code] = Glyph{g.width, g.height, g.xorig, g.yorig, g.advance, g.rows};
        });
        return t;
    }();
    return table;
}


}  // namespace

// Without bars only pictureRows rows starting pictureTop from the top are kept. Output row y reads
// the source row top + y from the top, found by counting from the bottom because the source is
// stored bottom-up; alpha is dropped.
void takeOfflineFrame(const std::uint8_t* rgbaBottomUp, bool bars, RgbImage* out) {
    const int top = bars ? 0 : pictureTop;
    const int rows = bars ? sourceHeight : pictureRows;
    out->width = sourceWidth;
    out->height = rows;
    out->pixels.resize(static_cast<std::size_t>(sourceWidth) * rows * 3);
    std::uint8_t* d = out->pixels.data();
    for (int y = 0; y < rows; ++y) {
        const int fromBottom = sourceHeight - 1 - (top + y);
        const std::uint8_t* s = rgbaBottomUp + static_cast<std::size_t>(fromBottom) * sourceWidth * 4;
        for (int x = 0; x < sourceWidth; ++x, s += 4, d += 3) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }
}

// Uses the same row flip and alpha drop as takeOfflineFrame, for any size.
void takeFrame(const std::uint8_t* rgbaBottomUp, int width, int height, RgbImage* out) {
    out->width = width;
    out->height = height;
    out->pixels.resize(static_cast<std::size_t>(width) * height * 3);
    std::uint8_t* d = out->pixels.data();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* s = rgbaBottomUp + static_cast<std::size_t>(height - 1 - y) * width * 4;
        for (int x = 0; x < width; ++x, s += 4, d += 3) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }
}

ScalePlan makeScalePlan(int sourceWidth, int sourceHeight, int width, int height, ScaleFilter filter) {
    ScalePlan plan;
    plan.sourceWidth = sourceWidth;
    plan.sourceHeight = sourceHeight;
    plan.width = width;
    plan.height = height;
    plan.filter = filter;
    plan.x = makeAxis(sourceWidth, width, filter);
    plan.y = makeAxis(sourceHeight, height, filter);
    return plan;
}

// The plan's indices address source directly, so source must have the plan's source size. When
// both ends have the same size, the pixels are copied whatever the filter.
void scaleImage(const ScalePlan& plan, const RgbImage& source, RgbImage* out) {
    out->width = plan.width;
    out->height = plan.height;
    out->pixels.resize(static_cast<std::size_t>(plan.width) * plan.height * 3);
    if (plan.width == source.width && plan.height == source.height) {
        out->pixels = source.pixels;
        return;
    }
    const std::size_t rowValues = static_cast<std::size_t>(plan.width) * 3;
    if (plan.filter == ScaleFilter::nearest) {
        // Whole pixels copied; an output row that repeats the source row of the one above is
        // copied from it.
        int previous = -1;
        for (int y = 0; y < plan.height; ++y) {
            const int sy = plan.y.first[static_cast<std::size_t>(y)];
            std::uint8_t* d = out->pixels.data() + static_cast<std::size_t>(y) * rowValues;
            // Enlarging vertically repeats source rows, so the previous output row is copied
            // instead of being gathered again.
            if (sy == previous) {
                std::memcpy(d, d - rowValues, rowValues);
                continue;
            }
            previous = sy;
            const std::uint8_t* s = source.pixels.data() + static_cast<std::size_t>(sy) * source.width * 3;
            for (int x = 0; x < plan.width; ++x, d += 3) {
                const std::uint8_t* p = s + static_cast<std::size_t>(plan.x.first[static_cast<std::size_t>(x)]) * 3;
                d[0] = p[0];
                d[1] = p[1];
                d[2] = p[2];
            }
        }
        return;
    }
    // Horizontal pass into 8.8 fixed point, then the vertical pass with rounding. The weights are
    // non-negative and sum to 1 << 14, so a 32-bit sum of 16-bit values cannot overflow.
    std::vector<std::uint16_t> across(rowValues * static_cast<std::size_t>(source.height));
    // The horizontal pass covers every source row and leaves source.height rows of plan.width
    // pixels.
    for (int y = 0; y < source.height; ++y) {
        const std::uint8_t* s = source.pixels.data() + static_cast<std::size_t>(y) * source.width * 3;
        std::uint16_t* d = across.data() + static_cast<std::size_t>(y) * rowValues;
        for (int x = 0; x < plan.width; ++x) {
            const auto xi = static_cast<std::size_t>(x);
            const std::int32_t* w = plan.x.weights.data() + plan.x.offset[xi];
            const std::uint8_t* p = s + static_cast<std::size_t>(plan.x.first[xi]) * 3;
            std::int32_t r = 0;
            std::int32_t g = 0;
            std::int32_t b = 0;
            for (int k = 0; k < plan.x.count[xi]; ++k, p += 3) {
                r += w[k] * p[0];
                g += w[k] * p[1];
                b += w[k] * p[2];
            }
            // The weighted sum has 14 fractional bits; shifting by 6 with rounding keeps 8, and
            // the largest result, 255 * 256 = 65280, fits in 16 bits.
            d[3 * xi] = static_cast<std::uint16_t>((r + 32) >> 6);
            d[3 * xi + 1] = static_cast<std::uint16_t>((g + 32) >> 6);
            d[3 * xi + 2] = static_cast<std::uint16_t>((b + 32) >> 6);
        }
    }
    std::vector<std::uint32_t> sum(rowValues);
    for (int y = 0; y < plan.height; ++y) {
        const auto yi = static_cast<std::size_t>(y);
        const std::int32_t* w = plan.y.weights.data() + plan.y.offset[yi];
        // Each sum starts at 1 << 21, half of the final shift, so the shift by 22 rounds to
        // nearest. The 22 bits are 8 fractional bits from the horizontal pass plus 14 from these
        // weights.
        std::fill(sum.begin(), sum.end(), 1u << 21);
        for (int k = 0; k < plan.y.count[yi]; ++k) {
            const auto weight = static_cast<std::uint32_t>(w[k]);
            const std::uint16_t* row = across.data() + static_cast<std::size_t>(plan.y.first[yi] + k) * rowValues;
            for (std::size_t v = 0; v < rowValues; ++v) sum[v] += weight * row[v];
        }
        std::uint8_t* d = out->pixels.data() + yi * rowValues;
        for (std::size_t v = 0; v < rowValues; ++v) {
            const std::uint32_t value = sum[v] >> 22;
            d[v] = static_cast<std::uint8_t>(value > 255 ? 255 : value);
        }
    }
}

// Compares shapes by cross-multiplying in 64 bits. For a 512 x 299 picture in a 1920 x 1080 frame,
// wide 574080 exceeds tall 552960 by more than 1 %. The width becomes 552960 / 299 rounded to
// nearest, 1849, and x is (1920 - 1849) / 2 = 35.
FitRect fitInside(int pictureWidth, int pictureHeight, int width, int height) {
    const std::int64_t wide = static_cast<std::int64_t>(width) * pictureHeight;   // frame W * picture H
    const std::int64_t tall = static_cast<std::int64_t>(height) * pictureWidth;   // frame H * picture W
    FitRect r{0, 0, width, height};
    // When the shapes are within 1 % of each other, the frame is used whole and the picture is
    // stretched slightly instead of getting thin bars.
    if (std::llabs(wide - tall) * 100 <= std::min(wide, tall)) return r;
    if (wide > tall) {
        // A wider frame: full height, bars left and right.
        r.width = std::max(1, static_cast<int>((tall + pictureHeight / 2) / pictureHeight));
        r.x = (width - r.width) / 2;
    } else {
        r.height = std::max(1, static_cast<int>((wide + pictureWidth / 2) / pictureWidth));
        r.y = (height - r.height) / 2;
    }
    return r;
}

void placeInBlack(const RgbImage& picture, const FitRect& at, int width, int height, RgbImage* out) {
    out->width = width;
    out->height = height;
    // The frame starts all black, and each picture row is copied at its offset; rows past the
    // bottom and columns past the right edge are dropped.
    out->pixels.assign(static_cast<std::size_t>(width) * height * 3, 0);
    for (int y = 0; y < picture.height && at.y + y < height; ++y) {
        std::copy_n(picture.pixels.begin() + static_cast<std::ptrdiff_t>(y) * picture.width * 3,
                    static_cast<std::size_t>(std::min(picture.width, width - at.x)) * 3,
                    out->pixels.begin() + (static_cast<std::ptrdiff_t>(at.y + y) * width + at.x) * 3);
    }
}

bool encodePng(const RgbImage& image, int level, std::vector<std::uint8_t>* png, std::string* error) {
    return encodePngRgb(image.pixels.data(), image.width, image.height, level, png, error);
}

int textWidth(const std::string& text) {
    const GlyphTable& table = glyphTable();
    int w = 0;
    // Sums the advances; bytes with no glyph add nothing.
    for (unsigned char c : text) w += table.glyphs[c].advance;
    return w;
}

int drawText(RgbImage* image, int x, int baseline, const std::string& text, std::uint8_t r, std::uint8_t g,
             std::uint8_t b) {
    const GlyphTable& table = glyphTable();
    for (unsigned char c : text) {
        const Glyph& glyph = table.glyphs[c];
        // Bytes per glyph row, each row padded to a whole byte.
        const int stride = (glyph.width + 7) / 8;
        // Glyphs without bitmap rows only advance the pen.
        for (int row = 0; glyph.rows && row < glyph.height; ++row) {
            const int py = baseline + glyph.yorig - row;
            // Pixels off the image are skipped one by one, so text may run past any edge.
            if (py < 0 || py >= image->height) continue;
            for (int col = 0; col < glyph.width; ++col) {
                if (!(glyph.rows[row * stride + col / 8] & (0x80 >> (col % 8)))) continue;
                const int px = x - glyph.xorig + col;
                if (px < 0 || px >= image->width) continue;
                std::uint8_t* p = image->pixels.data() + (static_cast<std::size_t>(py) * image->width + px) * 3;
                p[0] = r;
                p[1] = g;
                p[2] = b;
            }
        }
        x += glyph.advance;
    }
    return x;
}

std::string formatTime(std::uint64_t numerator, std::uint64_t denominator) {
    // Hundredths, rounded down, so that a label never shows a time the frame has not reached.
    const std::uint64_t hundredths = numerator * 100 / denominator;
    char text[32];
    // For 12345 / 100 seconds, 12345 hundredths give 2 minutes of 6000 hundredths each, 3 seconds
    // and .45, printed as 2:03.45; minutes are not limited to two digits.
    std::snprintf(text, sizeof text, "%llu:%02llu.%02llu", static_cast<unsigned long long>(hundredths / 6000),
                  static_cast<unsigned long long>(hundredths / 100 % 60),
                  static_cast<unsigned long long>(hundredths % 100));
    return text;
}

// Every cell takes the first thumbnail's size; larger thumbnails are cropped to it, and smaller
// ones leave the background showing. For 10 entries in 4 columns, the grid has 4 columns and 3
// rows, the last row holding 2. With no entries, or fewer than one column, the result is an empty
// 0 x 0 image.
RgbImage makeContactSheet(const std::vector<SheetEntry>& entries, int columns, const std::string& title) {
    constexpr int margin = 8;
    constexpr int labelHeight = 20;
    constexpr int titleHeight = 26;
    RgbImage sheet;
    if (entries.empty() || columns < 1) return sheet;
    const int cellW = entries.front().thumbnail.width;
    const int cellH = entries.front().thumbnail.height;
    const int cols = std::min<int>(columns, static_cast<int>(entries.size()));
    const int rows = (static_cast<int>(entries.size()) + cols - 1) / cols;
    sheet.width = margin + cols * (cellW + margin);
    sheet.height = titleHeight + margin + rows * (cellH + labelHeight + margin);
    // The background is grey 24 on every channel, and the title and labels are drawn in 235.
    sheet.pixels.assign(static_cast<std::size_t>(sheet.width) * sheet.height * 3, 24);
    drawText(&sheet, margin, titleHeight - 6, title, 235, 235, 235);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int col = static_cast<int>(i) % cols;
        const int row = static_cast<int>(i) / cols;
        const int x0 = margin + col * (cellW + margin);
        const int y0 = titleHeight + margin + row * (cellH + labelHeight + margin);
        const RgbImage& t = entries[i].thumbnail;
        for (int y = 0; y < std::min(cellH, t.height); ++y) {
            std::memcpy(sheet.pixels.data() + (static_cast<std::size_t>(y0 + y) * sheet.width + x0) * 3,
                        t.pixels.data() + static_cast<std::size_t>(y) * t.width * 3,
                        static_cast<std::size_t>(std::min(cellW, t.width)) * 3);
        }
        const int w = textWidth(entries[i].label);
        // Each label is centred under its cell, with its baseline 5 pixels above the bottom of the
        // cell's label strip.
        drawText(&sheet, x0 + (cellW - w) / 2, y0 + cellH + labelHeight - 5, entries[i].label, 235, 235, 235);
    }
    return sheet;
}

}  // namespace vandrix
