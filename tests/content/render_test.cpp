// The caption texts and picture masks as the demo draws them, rendered offline: every caption
// byte has a glyph, every line fits in the picture area, lines on one row at one time keep apart,
// and the silhouettes land on screen where the masks put them. Frames of every caption group and
// every picture are kept under $VANDRIX_TEST_OUTPUT for viewing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/captions.h"
#include "data/glyphs.h"
#include "data/masks.h"
#include "platform/display.h"
#include "platform/gl.h"
#include "platform/offline/display_offline.h"
#include "overlay_view.h"
#include "png_writer.h"
#include "demo_fixture.h"

namespace vandrix {
namespace {

constexpr int W = displayWidth;
constexpr int H = displayHeight;

struct Glyph {
    int width = 0, height = 0, xorig = 0, advance = 0;
    bool present = false;
};

// The caption glyph file: per code 32..255 its size, origin and advance.
std::vector<Glyph> loadGlyphs() {
    std::vector<Glyph> glyphs(256);
    const unsigned char* p = data::captionGlyphs;
    const unsigned char* const end = p + data::captionGlyphsSize;
    if (data::captionGlyphsSize < 8 || p[0] != 'V' || p[1] != 'X' || p[2] != 'G' || p[3] != 'L') return glyphs;
    const int first = p[4] | p[5] << 8;
    const int count = p[6] | p[7] << 8;
    p += 8;
    for (int i = 0; i < count && end - p >= 5; ++i) {
        Glyph g;
        g.width = p[0];
        g.height = p[1];
        g.xorig = static_cast<std::int8_t>(p[2]);
        g.advance = p[4];
        g.present = true;
        p += 5 + static_cast<std::ptrdiff_t>((g.width + 7) / 8) * g.height;
        if (first + i < 256 && p <= end) glyphs[first + i] = g;
    }
    return glyphs;
}

TEST(CaptionGlyphs, EveryCaptionByteHasAGlyph) {
    const std::vector<Glyph> glyphs = loadGlyphs();
    for (int entry = 1; entry <= captionCount; ++entry) {
        for (const char* p = captionText(entry); *p; ++p) {
            const auto b = static_cast<unsigned char>(*p);
            const Glyph& g = glyphs[b];
            EXPECT_TRUE(g.present) << "entry " << entry << " byte " << int(b);
            EXPECT_GT(g.advance, 0) << "entry " << entry << " byte " << int(b);
            if (b != ' ') {
                EXPECT_GT(g.width * g.height, 0) << "entry " << entry << " byte " << int(b) << " has no pixels";
            }
        }
    }
}

// Where a caption's pixels lie: its leftmost and rightmost columns and how many are lit.
struct Extent {
    int left = W, right = -1;
    long lit = 0;
};

// One offline context with the demo's content for the whole program.
class ContentFrames : public DemoFixture {
protected:
    static const std::uint8_t* frame() {
        glFinish();
        return offlineFramePixels();
    }
    static std::vector<std::uint8_t> copyFrame() {
        const std::uint8_t* f = frame();
        return std::vector<std::uint8_t>(f, f + W * H * 4);
    }
    static void save(const std::string& name, const std::uint8_t* rgba) {
        EXPECT_TRUE(testing::writePng(testing::testOutputPath(name), rgba, W, H)) << name;
    }

    // Draws caption `entry` (0-based) alone in the demo's frame, over a black scene with nothing in it
    // at its most opaque point (0.75, a second after its start), every other line's text made spaces,
    // and measures where its pixels lie.
    static Extent renderAlone(int entry) {
        Caption table[captionCount];
        std::vector<std::string> spaces;
        for (int i = 0; i < captionCount; ++i) spaces.emplace_back(std::strlen(captionText(i + 1)), ' ');
        for (int i = 0; i < captionCount; ++i) {
            table[i] = captionTable()[i];
            if (i != entry) table[i].text = spaces[static_cast<std::size_t>(i)].c_str();
        }
        const Caption c = table[entry];
        const std::string file = writeCaptionFile(table);
        EXPECT_TRUE(useCaptionFile(reinterpret_cast<const unsigned char*>(file.data()), file.size()));
        Scene black = plainScene(0.0f, 0.0f, 0.0f);
        drawFrameWith(state.frame, &black, c.start + 1.0f);
        useCaptionFile(nullptr, 0);
        glFinish();
        Extent e;
        const std::uint8_t* f = offlineFramePixels();
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                if (f[(y * W + x) * 4] > 0) {
                    e.left = std::min(e.left, x);
                    e.right = std::max(e.right, x);
                    ++e.lit;
                }
            }
        }
        return e;
    }
};

TEST_F(ContentFrames, EveryLineFitsAndLinesSharingARowKeepApart) {
    const Caption* table = captionTable();
    Extent extent[captionCount];
    for (int i = 0; i < captionCount; ++i) {
        extent[i] = renderAlone(i);
        EXPECT_GT(extent[i].lit, 0) << "entry " << i + 1 << " draws nothing";
        EXPECT_LE(extent[i].right, W - 3) << "entry " << i + 1 << " runs to the right edge";
    }
    for (int i = 0; i < captionCount; ++i) {
        for (int j = i + 1; j < captionCount; ++j) {
            const Caption& a = table[i];
            const Caption& b = table[j];
            if (a.row != b.row || !(a.start < b.end && b.start < a.end)) continue;
            const bool apart = extent[i].right + 6 <= extent[j].left || extent[j].right + 6 <= extent[i].left;
            EXPECT_TRUE(apart) << "entries " << i + 1 << " and " << j + 1 << " on row " << a.row << " overlap: "
                               << extent[i].left << ".." << extent[i].right << " and " << extent[j].left << ".."
                               << extent[j].right;
        }
    }
}

// Frames of each caption group over the scene. Every line at (nearly) full opacity must come
// through: its glyph fragments are depth-tested, so scene geometry in front could hide them.
TEST_F(ContentFrames, CaptionGroupFramesShowTheirLines) {
    const Caption* table = captionTable();
    Extent alone[captionCount];
    for (int i = 0; i < captionCount; ++i) alone[i] = renderAlone(i);

    const float times[] = {12.2f, 17.2f, 25.5f,  41.5f,  50.0f,  72.2f, 86.2f,
                           96.3f, 106.2f, 114.5f, 124.5f, 143.5f, 153.2f};
    for (float t : times) {
        drawFrame(&state, t);
        const std::uint8_t* f = frame();
        char name[64];
        std::snprintf(name, sizeof name, "caption_group_%06.2f.png", t);
        save(name, f);
        for (int i = 0; i < captionCount; ++i) {
            const Caption& c = table[i];
            if (t < c.start || t >= c.end || captionAlpha(t, c.start, c.end) < 0.7f) continue;
            // Rows of the line: its baseline in window rows, with room for ascenders and descenders.
            const int baseline = pictureAreaY + static_cast<int>((1.0 - (c.row + 1) / 9.0 + 1.0) * 0.5 * pictureAreaHeight);
            long bright = 0;
            for (int y = std::max(0, baseline - 6); y <= std::min(H - 1, baseline + 18); ++y) {
                for (int x = alone[i].left; x <= alone[i].right; ++x) {
                    const std::uint8_t* p = f + (y * W + x) * 4;
                    bright += p[0] >= 185 && p[1] >= 185 && p[2] >= 185;
                }
            }
            EXPECT_GE(bright, alone[i].lit * 8 / 10) << "entry " << i + 1 << " at " << t << " s";
        }
    }
}

// The pictures at their plateau over the frozen scene (from 210 s on): exactly the pixels where
// the mask is 0 are darkened to a quarter, all others keep the scene. At 214 s picture 3 starts
// at opacity 0, so that frame is the bare scene. Picture 1 falls while the scene still moves and
// is only kept for viewing.
TEST_F(ContentFrames, PicturesDarkenExactlyTheirSilhouettes) {
    drawFrame(&state, 214.0f);
    const std::vector<std::uint8_t> scene = copyFrame();
    struct Shot {
        const content::PictureView* view;
        float t;
    };
    const Shot shots[] = {{&content::pictureViews[1], 210.5f}, {&content::pictureViews[2], 217.5f}};
    for (const Shot& shot : shots) {
        SCOPED_TRACE("picture " + std::to_string(shot.view->number));
        drawFrame(&state, shot.t);
        const std::uint8_t* f = frame();
        save("picture" + std::to_string(shot.view->number) + "_frame.png", f);
        const unsigned char* bmp = pictureMaskFile(shot.view->mask);
        long wrong = 0, dark = 0, edge = 0;
        for (int y = 0; y < pictureAreaHeight; ++y) {
            const int row = pictureAreaY + pictureAreaHeight - 1 - y;  // window rows count upward
            for (int x = 0; x < W; ++x) {
                if (content::onTexelEdge(bmp, *shot.view, x, y)) {
                    ++edge;
                    continue;
                }
                const bool silhouette = content::shownMaskByte(bmp, *shot.view, x, y) == 0;
                dark += silhouette;
                for (int c = 0; c < 3; ++c) {
                    const int base = scene[(row * W + x) * 4 + c];
                    const int got = f[(row * W + x) * 4 + c];
                    const int want = silhouette ? base / 4 : base;
                    if (std::abs(got - want) > 2) {
                        ++wrong;
                        break;
                    }
                }
            }
        }
        EXPECT_GT(dark, 0);
        EXPECT_LT(edge, dark / 4) << "too few pixels checked";
        EXPECT_EQ(wrong, 0) << "pixels that differ from the scene darkened by the mask";
    }
    drawFrame(&state, 202.0f);
    save("picture1_frame.png", frame());
}

}  // namespace
}  // namespace vandrix
