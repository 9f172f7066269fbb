// Picture masks from shape descriptions: parsing, rasterising and writing 8-bit BMP files.
//
// A shape description is a text file with one command per line ('#' starts a comment):
//   draw|erase polygon x y x y x y ...        filled polygon (even-odd rule), at least 3 points
//   draw|erase rect x0 y0 x1 y1               axis-aligned rectangle between two corners
//   draw|erase circle cx cy r
//   draw|erase ellipse cx cy rx ry [degrees]  rotated clockwise on screen by the angle
//   draw|erase stroke width x y x y ...       polyline of the given width, round ends and joints
//   draw|erase star cx cy outer inner points [degrees]   first point straight up, then turned
//   mirror x                                  from here on every shape also appears reflected
//   mirror off                                about the vertical line at x (or no longer does)
// Coordinates are pixels of the 512x299 picture area as the picture appears on screen: x to the
// right, y downwards, (0, 0) its top-left corner. The tool maps them through the picture's quad, so
// a circle stays round on screen although the mask's texels are not square there.
// "draw" paints silhouette (mask byte 0), "erase" paints background (mask byte 1); later commands
// paint over earlier ones, and what no command covers is background.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vandrix {

inline constexpr int maskSize = 256;
inline constexpr int maskFileSize = 14 + 40 + 256 * 4 + maskSize * maskSize;  // 66614
inline constexpr int maskPixelOffset = 14 + 40 + 256 * 4;                    // 1078

enum class ShapeKind { polygon, rect, circle, ellipse, stroke, star };

struct MaskShape {
    ShapeKind kind = ShapeKind::polygon;
    bool erase = false;
    bool mirrored = false;
    double mirrorX = 0;
    std::vector<double> values;  // the numbers after the kind, as written
};

// Where a mask is shown: the picture quad's centre in normalised picture-area coordinates and its
// half width (its half height is always 0.75).
struct MaskPlacement {
    double centreX = 0;
    double centreY = 0;
    double halfWidth = 1;
};

// The placement of masks 1, 2 and 3 (index 0 to 2): mask 1 is shown as picture 2, mask 2 as
// picture 3, mask 3 as picture 1.
extern const std::array<MaskPlacement, 3> maskPlacements;

// Parses a shape description. On failure returns false and appends "<name>:<line>: ..." messages.
bool parseMaskShapes(std::string_view text, std::string_view name, std::vector<MaskShape>& shapes,
                     std::vector<std::string>& errors);

// Picture-area pixel position (x right, y down) of the centre of mask pixel (column, row), where
// row 0 is the image's top row and column 0 its left column.
void maskPixelCentre(const MaskPlacement& placement, int column, int row, double& x, double& y);

// Whether a picture-area point lies inside one shape (ignoring its mirror copy).
bool shapeContains(const MaskShape& shape, double x, double y);

// Rasterises shapes into 256x256 mask pixels, image rows top-down: 0 silhouette, 1 background.
std::vector<std::uint8_t> rasteriseMask(const std::vector<MaskShape>& shapes, const MaskPlacement& placement);

// The BMP file of a mask (pixels as rasteriseMask gives them): 8 bits per pixel, uncompressed,
// 256-entry colour table (index 0 black, all others white), rows stored bottom-up.
std::vector<std::uint8_t> maskBmpFile(const std::vector<std::uint8_t>& pixels);

// The BMP file of mask `index` (0 to 2) from its shape description, as vandrix-masks writes it:
// parsed, rasterised at the mask's placement and written. Empty, with the parser's messages
// appended to `errors`, when the description has a mistake.
std::vector<std::uint8_t> maskFileFromText(std::string_view text, std::string_view name, int index,
                                           std::vector<std::string>& errors);

}  // namespace vandrix
