// A software preview of the embedded scene through the scene update: flat-shaded polygons with
// a depth buffer, front faces culled and lit the way the fixed-function render lights them
// (polygons crossing the near plane are left out).
// It writes PNGs to look at and checks that the active camera sees the scene.
#include <gtest/gtest.h>
#include "png_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "render/update.h"
#include "scene/link.h"
#include "scene/loader.h"

namespace vandrix {
namespace {

constexpr int kWidth = 512;
constexpr int kHeight = 299;

// RGB rows are top-down. Depth starts at 2.0, outside the accepted 0..1 range, so the first
// in-range fragment at a pixel always passes the depth test.
struct Image {
    std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(kWidth * kHeight * 3);
    std::vector<float> depth = std::vector<float>(kWidth * kHeight, 2.0f);
};

// x and y are window pixels and z is NDC depth. w is set to 1 and fillPolygon never reads it.
struct ClipVertex {
    double x, y, z, w;
};

// Fills a convex polygon already projected to window coordinates (y up) with depth testing.
// Returns the number of pixels written.
int fillPolygon(Image& image, const std::vector<ClipVertex>& window, const std::uint8_t colour[3]) {
    double minY = 1e30, maxY = -1e30;
    for (const ClipVertex& v : window) {
        minY = std::min(minY, v.y);
        maxY = std::max(maxY, v.y);
    }
    int written = 0;
    // Only rows whose centre y+0.5 lies inside the polygon's span are filled. For example, minY
    // 2.3 gives ceil(1.8) = 2 (centre 2.5), and maxY 5.5 gives floor(5.0) = 5 (centre 5.5).
    const int y0 = std::max(0, static_cast<int>(std::ceil(minY - 0.5)));
    const int y1 = std::min(kHeight - 1, static_cast<int>(std::floor(maxY - 0.5)));
    for (int y = y0; y <= y1; ++y) {
        const double sy = y + 0.5;
        double left = 1e30, right = -1e30, zLeft = 0, zRight = 0;
        for (std::size_t i = 0; i < window.size(); ++i) {
            const ClipVertex& a = window[i];
            const ClipVertex& b = window[(i + 1) % window.size()];
            // An edge meets the scanline only when its endpoints lie on opposite sides of it, so
            // horizontal edges are skipped. Because the polygon is convex, the leftmost and
            // rightmost crossings bound the span.
            if ((a.y <= sy) == (b.y <= sy)) continue;
            const double t = (sy - a.y) / (b.y - a.y);
            const double x = a.x + t * (b.x - a.x);
            const double z = a.z + t * (b.z - a.z);
            if (x < left) {
                left = x;
                zLeft = z;
            }
            if (x > right) {
                right = x;
                zRight = z;
            }
        }
        // Columns follow the same pixel-centre rule as rows.
        const int x0 = std::max(0, static_cast<int>(std::ceil(left - 0.5)));
        const int x1 = std::min(kWidth - 1, static_cast<int>(std::floor(right - 0.5)));
        for (int x = x0; x <= x1; ++x) {
            // A zero-width span takes zLeft.
            const double t = right > left ? (x + 0.5 - left) / (right - left) : 0.0;
            const float z = static_cast<float>(zLeft + t * (zRight - zLeft));
            // Window y points up, while image rows are stored top-down.
            const int row = kHeight - 1 - y;
            float& stored = image.depth[row * kWidth + x];
            // Fragments in front of the near plane or beyond the far plane are dropped. On equal
            // depth the pixel written first keeps it.
            if (z < 0.0f || z > 1.0f || z >= stored) continue;
            stored = z;
            for (int c = 0; c < 3; ++c) image.rgb[(row * kWidth + x) * 3 + c] = colour[c];
            ++written;
        }
    }
    return written;
}

// Draws the opaque meshes as the render would and returns the number of pixels covered.
int preview(Scene& scene, float time, Image& image) {
    // The update runs first so that object, camera and light matrices are those of `time`.
    updateScene(&scene, time);
    for (int i = 0; i < kWidth * kHeight; ++i)
        for (int c = 0; c < 3; ++c) image.rgb[i * 3 + c] = static_cast<std::uint8_t>(scene.background[c] * 255.0f);
    // With no camera only the background is drawn, and the result of 0 fails the coverage check.
    if (scene.cameraCount == 0) return 0;
    const Mat4 projection = matPerspective(scene.nearPlane, scene.farPlane, scene.cameras[0].zoom);
    // The first directional light, in eye space.
    Vec3 light{0, 0, 1};
    // The light's direction is its matrix's z axis: transformed (0,0,1) minus the transformed
    // origin. Without a directional light it stays (0,0,1).
    for (std::int32_t i = 0; i < scene.lightCount; ++i) {
        if (scene.lights[i].type != kLightDirectional) continue;
        const Mat4& m = scene.lights[i].matrix;
        light = vec3Normalize(vec3Sub(transformPoint(Vec3{0, 0, 1}, m), transformPoint(Vec3{0, 0, 0}, m)));
        break;
    }
    int covered = 0;
    for (std::int32_t o = 0; o < scene.objectCount; ++o) {
        const SceneObject& object = scene.objects[o];
        const Mesh* mesh = boundMesh(object);
        if (mesh == nullptr || mesh->transparent != 0) continue;
        for (std::int16_t s = 0; s < mesh->surfaceCount; ++s) {
            const Surface& surface = mesh->surfaces[s];
            for (std::int16_t p = 0; p < surface.polygonCount; ++p) {
                const MeshPolygon& polygon = surface.polygons[p];
                std::vector<ClipVertex> window;
                bool clipped = false;
                for (std::int16_t v = 0; v < polygon.vertexCount; ++v) {
                    const Vec3 eye = transformPoint(mesh->points[polygon.indices[v]], object.matrix);
                    // One vertex nearer than the near plane drops the whole polygon, since there
                    // is no clipping.
                    if (eye.z < scene.nearPlane) clipped = true;
                    const Vec3 ndc = transformPoint(eye, projection);
                    // NDC -1..1 maps onto 0..kWidth (or kHeight). For example, ndc.x 0 lands at
                    // pixel 256.
                    window.push_back(ClipVertex{(ndc.x + 1.0) * 0.5 * kWidth, (ndc.y + 1.0) * 0.5 * kHeight, ndc.z, 1});
                }
                if (clipped || window.size() < 3) continue;
                // The shoelace sum gives twice the signed area in y-up window coordinates,
                // positive when the winding is counter-clockwise.
                double area = 0;
                for (std::size_t i = 0; i < window.size(); ++i) {
                    const ClipVertex& a = window[i];
                    const ClipVertex& b = window[(i + 1) % window.size()];
                    area += a.x * b.y - b.x * a.y;
                }
                if (area >= 0) continue;  // counter-clockwise on screen: a front face, culled
                // The render passes the negated normal; the light shines on normals along it.
                Mat4 rotation = object.matrix;
                // Clearing the translation keeps only the rotation and scale for the normal, and
                // the result is normalized afterwards.
                rotation.m[12] = rotation.m[13] = rotation.m[14] = 0;
                const Vec3 normal = vec3Normalize(transformPoint(vec3Negate(polygon.normal), rotation));
                const double diffuse = std::max(0.0, double(vec3Dot(normal, light)));
                std::uint8_t colour[3];
                for (int c = 0; c < 3; ++c) {
                    // Ambient 0.1, no emission, full diffuse and a surface diffuse of 0.5 give lit
                    // = 0.6. The scale is min(1, 0.75) = 0.75, so the channel is 0.45 × 255 → 114.
                    const double lit = scene.ambient[c] + surface.emission[c] + diffuse * surface.diffuse[c];
                    colour[c] = static_cast<std::uint8_t>(std::min(1.0, lit * std::min(1.0, double(surface.diffuse[c]) + 0.25)) * 255.0);
                }
                covered += fillPolygon(image, window, colour);
            }
        }
    }
    return covered;
}

TEST(ScenePreview, ActiveCameraSeesTheSceneThroughoutTheTimeline) {
    Scene scene = loadScene("test.dmp");
    const char* output = std::getenv("VANDRIX_TEST_OUTPUT");
    for (float time : {0.0f, 30.0f, 90.0f, 150.0f, 210.0f}) {
        Image image;
        const int covered = preview(scene, time, image);
        // The threshold is 512 × 299 / 10 = 15308 covered pixels.
        EXPECT_GT(covered, kWidth * kHeight / 10) << "time " << time;
        // PNGs are written only when VANDRIX_TEST_OUTPUT is set; the coverage check runs either
        // way.
        if (output != nullptr) {
            const std::string path = std::string(output) + "/scene_preview_" + std::to_string(int(time)) + ".png";
            EXPECT_TRUE(testing::writePngRgb(path, image.rgb.data(), kWidth, kHeight)) << path;
        }
    }
    freeScene(&scene);
}

}  // namespace
}  // namespace vandrix
