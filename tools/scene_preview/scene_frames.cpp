/*
 * Renders the scene offline, reads the picture area of the frame back as top-first RGB pictures,
 * and measures them: pixels off a colour, mean grey-level motion between quarter-second frames,
 * and the contrast of a caption line against the scene behind it. sceneAt draws the scene alone
 * and frameAt the whole frame body. Both read back through pictureArea, which waits for GL to
 * finish before copying pixels. The measuring functions render many frames through the same
 * DemoState, so they change its scene. contactSheet shrinks and tiles pictures with small bitmap
 * labels, and writePicture saves one as PNG.
 */
#include "scene_frames.h"

#include "png_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/display.h"
#include "platform/gl.h"
#include "platform/offline/display_offline.h"
#include "render/render_gl.h"
#include "scene/update.h"
#include "shell/captions.h"
#include "shell/frame_fixed.h"

namespace vandrix::content {

namespace {

// Waits for GL to finish so the offline buffer holds the finished frame. Then copies its RGBA
// pixels, displayWidth to a row, into a top-first RGB picture, dropping the fourth byte. Output
// row 0 comes from frame row pictureAreaY + kPictureHeight - 1, the top of the area.
Picture pictureArea() {
    glFinish();
    const std::uint8_t* frame = offlineFramePixels();
    Picture picture{kPictureWidth, kPictureHeight, {}};
    picture.rgb.resize(static_cast<std::size_t>(kPictureWidth) * kPictureHeight * 3);
    for (int y = 0; y < kPictureHeight; ++y) {
        // Frame rows run bottom-up; the picture area starts at row pictureAreaY.
        const int row = pictureAreaY + kPictureHeight - 1 - y;
        for (int x = 0; x < kPictureWidth; ++x) {
            const std::uint8_t* p = frame + (static_cast<std::size_t>(row) * displayWidth + x) * 4;
            std::uint8_t* q = &picture.rgb[(static_cast<std::size_t>(y) * kPictureWidth + x) * 3];
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
        }
    }
    return picture;
}

// Digits, the point and 's' in a 3x5 pixel font, rows top first, bit 2 the left column.
int glyphRow(char c, int row) {
    // Each entry is a 3-bit row mask: row 0 of '7' is 7, so all three columns are lit. Characters
    // other than digits, '.' and 's' return 0 and draw as blank space.
    static const int digits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
                                      {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
                                      {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};
    if (c >= '0' && c <= '9') return digits[c - '0'][row];
    if (c == '.') return row == 4 ? 2 : 0;
    static const int letterS[5] = {0, 3, 6, 3, 6};
    if (c == 's') return letterS[row];
    return 0;
}

// Clears a black box 4*size pixels per character plus size wide and 7*size high, then paints each
// lit glyph cell as a white size x size block, inset by size. For "2.5s" at size 2 the box is 34
// by 14. Only the right and bottom edges are clipped, so x0 and y0 must not be negative.
void drawLabel(Picture& sheet, int x0, int y0, const std::string& text, int size) {
    const int width = static_cast<int>(text.size()) * 4 * size + size;
    for (int y = y0; y < y0 + 7 * size && y < sheet.height; ++y)
        for (int x = x0; x < x0 + width && x < sheet.width; ++x)
            for (int c = 0; c < 3; ++c) sheet.rgb[(static_cast<std::size_t>(y) * sheet.width + x) * 3 + c] = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col) {
                // Column 0 tests bit 4, the left column.
                if ((glyphRow(text[i], row) & (4 >> col)) == 0) continue;
                for (int dy = 0; dy < size; ++dy)
                    for (int dx = 0; dx < size; ++dx) {
                        const int x = x0 + size + static_cast<int>(i) * 4 * size + col * size + dx;
                        const int y = y0 + size + row * size + dy;
                        if (x < sheet.width && y < sheet.height)
                            for (int c = 0; c < 3; ++c)
                                sheet.rgb[(static_cast<std::size_t>(y) * sheet.width + x) * 3 + c] = 255;
                    }
            }
}

}  // namespace

Picture frameAt(DemoState* state, float t) {
    drawFrame(state, t);
    return pictureArea();
}

Picture sceneAt(DemoState* state, float t) {
    // Clears the whole display black first. The scissor then keeps the background colour inside
    // the picture area, so everything outside stays black. The viewport stays on the picture area
    // for rendering.
    glViewport(0, 0, displayWidth, displayHeight);
    clearFrame(0.0f, 0.0f, 0.0f);
    glViewport(0, pictureAreaY, kPictureWidth, kPictureHeight);
    const float* bg = state->scene.background;
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, pictureAreaY, kPictureWidth, kPictureHeight);
    clearFrame(bg[0], bg[1], bg[2]);
    glDisable(GL_SCISSOR_TEST);
    // Advances the shared DemoState's scene to t, so each call changes that state.
    updateScene(&state->scene, t);
    renderScene(&state->scene, t);
    return pictureArea();
}

int pixelsDifferingFrom(const Picture& picture, int r, int g, int b, int tolerance) {
    int n = 0;
    // Steps by whole pixels; the i + 2 bound skips a trailing partial triple. With tolerance 0,
    // any pixel that is not exactly (r, g, b) counts.
    for (std::size_t i = 0; i + 2 < picture.rgb.size(); i += 3) {
        if (std::abs(picture.rgb[i] - r) > tolerance || std::abs(picture.rgb[i + 1] - g) > tolerance ||
            std::abs(picture.rgb[i + 2] - b) > tolerance)
            ++n;
    }
    return n;
}

Picture contactSheet(const std::vector<Picture>& frames, const std::vector<std::string>& labels, int columns,
                     int shrink) {
    // Cell size is the picture size divided by shrink, truncated. Rows round up, so 5 frames in 3
    // columns make 2 rows with one cell empty. With shrink 4 a cell is 128 wide, and 3 columns
    // give a sheet 3 * 130 + 2 = 392 wide. columns and shrink must be positive.
    const int cellW = kPictureWidth / shrink, cellH = kPictureHeight / shrink, gap = 2;
    const int rows = (static_cast<int>(frames.size()) + columns - 1) / columns;
    Picture sheet{columns * (cellW + gap) + gap, rows * (cellH + gap) + gap, {}};
    // Empty cells and the gaps keep this grey 40.
    sheet.rgb.assign(static_cast<std::size_t>(sheet.width) * sheet.height * 3, 40);
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const int x0 = gap + static_cast<int>(f % columns) * (cellW + gap);
        const int y0 = gap + static_cast<int>(f / columns) * (cellH + gap);
        for (int y = 0; y < cellH; ++y)
            for (int x = 0; x < cellW; ++x)
                for (int c = 0; c < 3; ++c) {
                    // The mean of each shrink x shrink block.
                    int sum = 0;
                    // Box filter; the integer division truncates the mean.
                    for (int dy = 0; dy < shrink; ++dy)
                        for (int dx = 0; dx < shrink; ++dx)
                            sum += frames[f].rgb[(static_cast<std::size_t>(y * shrink + dy) * kPictureWidth +
                                                  x * shrink + dx) * 3 + c];
                    sheet.rgb[(static_cast<std::size_t>(y0 + y) * sheet.width + x0 + x) * 3 + c] =
                        static_cast<std::uint8_t>(sum / (shrink * shrink));
                }
        // Frames past the end of labels stay bare. At shrink 4 or more the font uses 1-pixel
        // cells, otherwise 2-pixel cells.
        if (f < labels.size()) drawLabel(sheet, x0, y0, labels[f], shrink >= 4 ? 1 : 2);
    }
    return sheet;
}

bool writePicture(const std::string& path, const Picture& picture) {
    // Returns whatever the PNG writer reports.
    return testing::writePngRgb(path, picture.rgb.data(), picture.width, picture.height);
}

double relativeLuminance(double r, double g, double b) {
    auto linear = [](double v) {
        v /= 255.0;
        // sRGB linearisation: 0 maps to 0 and 255 to 1, so white has luminance 1.
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

double meanMotion(DemoState* state, float from, float to) {
    // The 0.299/0.587/0.114 weights sum to 1, so grey stays in 0-255.
    auto grey = [](const Picture& p) {
        std::vector<float> out(p.rgb.size() / 3);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = 0.299f * p.rgb[3 * i] + 0.587f * p.rgb[3 * i + 1] + 0.114f * p.rgb[3 * i + 2];
        return out;
    };
    double sum = 0.0;
    int frames = 0;
    std::vector<float> previous = grey(sceneAt(state, from));
    // Each time is computed afresh as from + 0.25 k, so rounding does not build up, and the 1e-3
    // slack keeps t == to. From 0 to 1 this yields four differences (0 to 0.25, up to 0.75 to
    // 1.0). If to is below from + 0.25, nothing is compared and the result is 0.
    for (int k = 1;; ++k) {
        const float t = from + 0.25f * static_cast<float>(k);
        if (t > to + 1e-3f) break;
        const std::vector<float> current = grey(sceneAt(state, t));
        double change = 0.0;
        for (std::size_t i = 0; i < current.size(); ++i) change += std::fabs(current[i] - previous[i]);
        sum += change / static_cast<double>(current.size());
        ++frames;
        previous = current;
    }
    return frames > 0 ? sum / frames : 0.0;
}

double captionContrast(DemoState* state, int index, float* worstTime) {
    const Caption* table = captionTable();
    const Caption& c = table[index];
    const int w = kPictureWidth, h = kPictureHeight;
    // The glyphs stand on the baseline at normalised y 1 - (row + 1) / 9; picture rows run top
    // first. The band covers ascenders and descenders (and the Polish accents).
    const int baseline = h - 1 - static_cast<int>((1.0 - (c.row + 1) / 9.0 + 1.0) * 0.5 * h);
    const int y0 = std::max(0, baseline - 16), y1 = std::min(h - 1, baseline + 5);
    // Row captions start at the left edge; others start at column / 72 of the width, so column 36
    // gives x 256.
    const int x0 = c.kind == CaptionKind::row ? 0 : static_cast<int>(c.column / 72.0 * w);
    double worst = 1e9;
    float at = c.start;
    // A line shorter than 1 s gets no sample, leaving worst at 1e9 and the time at its start.
    for (float t = c.start + 0.5f; t <= c.end - 0.5f + 1e-3f; t += 0.25f) {
        // Another line on the same row ends this one's span where it starts.
        int x1 = w - 1;
        // Only the first 42 table entries are checked, and only lines starting right of this one
        // cut its span.
        for (int k = 0; k < 42; ++k) {
            const Caption& o = table[k];
            if (k == index || o.row != c.row || t < o.start || t >= o.end) continue;
            const int ox = o.kind == CaptionKind::row ? 0 : static_cast<int>(o.column / 72.0 * w);
            if (ox > x0) x1 = std::min(x1, ox - 1);
        }
        const Picture scene = sceneAt(state, t);
        const Picture frame = frameAt(state, t);
        double glyph = 0.0, behind = 0.0;
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 3;
                // Pixels that the full frame leaves equal to the scene alone count as outside the
                // caption. The rest are glyph pixels, modelled as 75 % white over the scene.
                if (std::memcmp(&scene.rgb[i], &frame.rgb[i], 3) == 0) continue;
                const double r = scene.rgb[i], g = scene.rgb[i + 1], b = scene.rgb[i + 2];
                behind += relativeLuminance(r, g, b);
                glyph += relativeLuminance(0.75 * 255.0 + 0.25 * r, 0.75 * 255.0 + 0.25 * g, 0.75 * 255.0 + 0.25 * b);
                ++n;
            }
        if (n == 0) continue;
        // Glyph mean over background mean, each plus 0.05. Over black the glyph luminance is about
        // 0.52, giving roughly (0.52 + 0.05) / 0.05 ≈ 11.4.
        const double ratio = (glyph / n + 0.05) / (behind / n + 0.05);
        if (ratio < worst) {
            worst = ratio;
            at = t;
        }
    }
    // worstTime may be null.
    if (worstTime != nullptr) *worstTime = at;
    return worst;
}

}  // namespace vandrix::content
