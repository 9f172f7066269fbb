// renderScene and drawMesh on small hand-made scenes: pass order, shared meshes, the lights, and
// a scene without cameras.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/display.h"
#include "platform/gl.h"
#include "platform/offline/display_offline.h"
#include "render/render_gl.h"
#include "shell/frame_fixed.h"
#include "demo_fixture.h"

namespace vandrix {
namespace {

constexpr int W = displayWidth;
constexpr int H = displayHeight;

// A square of half width h at depth z around (cx, cy), wound clockwise on screen so that the
// front-face culling keeps it; coloured by its emission alone.
struct SquareMesh {
    Vec3 points[4];
    std::int16_t indices[4] = {0, 1, 2, 3};
    MeshPolygon polygon;
    Surface surface;
    Mesh mesh;

    SquareMesh(float h, float z, const float (&rgba)[4], bool transparent) {
        points[0] = vec3Make(-h, h, z);
        points[1] = vec3Make(h, h, z);
        points[2] = vec3Make(h, -h, z);
        points[3] = vec3Make(-h, -h, z);
        polygon.vertexCount = 4;
        polygon.indices = indices;
        polygon.normal = vec3Make(0.0f, 0.0f, 1.0f);
        surface.polygonCount = 1;
        surface.polygons = &polygon;
        surface.transparent = transparent ? 1 : 0;
        for (int i = 0; i < 3; ++i) surface.emission[i] = rgba[i];
        surface.emission[3] = 1.0f;
        surface.diffuse[3] = rgba[3];  // black diffuse: the alpha is what blending uses
        mesh.transparent = transparent ? 1 : 0;
        mesh.surfaceCount = 1;
        mesh.surfaces = &surface;
        mesh.pointCount = 4;
        mesh.points = points;
    }
};

SceneObject meshObject(Mesh* mesh, float x, float y) {
    SceneObject object;
    object.type = kObjectMesh;
    object.bound = mesh;
    object.matrix = matTranslate(x, y, 0.0f);
    return object;
}

class HandMadeScene : public DemoFixture {
protected:

    void SetUp() override {
        scene.fps = 30;
        scene.fogStart = 10.0f;
        scene.fogEnd = 20000.0f;
        glViewport(0, 0, W, H);
        clearFrame(0.0f, 0.0f, 0.0f);
        // No camera in these scenes: the projection stays the identity loaded here.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
    }

    static void pixel(int x, int y, int (&rgb)[3]) {
        glFinish();
        const std::uint8_t* p = offlineFramePixels() + (static_cast<std::size_t>(y) * W + x) * 4;
        for (int i = 0; i < 3; ++i) rgb[i] = p[i];
    }

    Scene scene{};
};

TEST_F(HandMadeScene, TransparentMeshesAreDrawnAfterEveryOpaqueMesh) {
    const float green[4] = {0.0f, 1.0f, 0.0f, 0.5f};
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    SquareMesh glass(0.5f, -0.5f, green, true);  // nearer, listed first
    SquareMesh wall(0.5f, 0.0f, red, false);     // farther, listed second
    SceneObject objects[2] = {meshObject(&glass.mesh, 0.0f, 0.0f), meshObject(&wall.mesh, 0.0f, 0.0f)};
    scene.objectCount = 2;
    scene.objects = objects;
    renderScene(&scene, 0.0f);

    // Half green over red: the glass was blended over the wall, not hidden behind it.
    int rgb[3];
    pixel(W / 2, H / 2, rgb);
    EXPECT_NEAR(rgb[0], 128, 3);
    EXPECT_NEAR(rgb[1], 128, 3);
    EXPECT_EQ(rgb[2], 0);
    pixel(10, 10, rgb);
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0) << "outside both squares";

    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_TRUE(depthWrites);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
}

TEST_F(HandMadeScene, MeshShownByTwoObjectsIsDrawnWithEachObjectsMatrix) {
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    SquareMesh box(0.2f, 0.0f, blue, false);
    SceneObject objects[3] = {meshObject(&box.mesh, -0.5f, 0.0f), meshObject(&box.mesh, 0.5f, 0.0f),
                              meshObject(nullptr, 0.0f, 0.0f)};  // shows no mesh: skipped
    scene.objectCount = 3;
    scene.objects = objects;
    renderScene(&scene, 0.0f);

    int left[3], right[3], middle[3];
    pixel(W / 4, H / 2, left);
    pixel(3 * W / 4, H / 2, right);
    pixel(W / 2, H / 2, middle);
    EXPECT_EQ(left[2], 255);
    EXPECT_EQ(right[2], 255);
    EXPECT_EQ(middle[2], 0);
    // The mesh keeps the matrix of the last object that drew it.
    EXPECT_FLOAT_EQ(box.mesh.matrix.m[12], 0.5f);
}

TEST_F(HandMadeScene, LightsArePlacedInEyeSpaceAndDisabledAfterwards) {
    Light lights[2];
    lights[0].type = kLightDirectional;
    lights[0].matrix = matFromQuat(quatFromAxisAngle(0.0f, 1.0f, 0.0f, 1.5707964f));  // +z turned onto +x
    lights[1].type = kLightPoint;
    lights[1].matrix = matTranslate(1.0f, 2.0f, 3.0f);
    for (Light& l : lights) l.color[0] = l.color[1] = l.color[2] = l.color[3] = 1.0f;
    scene.lightCount = 2;
    scene.lights = lights;
    renderScene(&scene, 0.0f);

    GLfloat position[4];
    glGetLightfv(GL_LIGHT0, GL_POSITION, position);
    EXPECT_NEAR(position[0], 1.0f, 1e-6);
    EXPECT_NEAR(position[1], 0.0f, 1e-6);
    EXPECT_NEAR(position[2], 0.0f, 1e-6);
    EXPECT_EQ(position[3], 0.0f);
    glGetLightfv(GL_LIGHT1, GL_POSITION, position);
    EXPECT_FLOAT_EQ(position[0], 1.0f);
    EXPECT_FLOAT_EQ(position[1], 2.0f);
    EXPECT_FLOAT_EQ(position[2], 3.0f);
    EXPECT_EQ(position[3], 1.0f);
    GLfloat cutoff = 0.0f;
    glGetLightfv(GL_LIGHT1, GL_SPOT_CUTOFF, &cutoff);
    EXPECT_EQ(cutoff, 180.0f);
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
    EXPECT_FALSE(glIsEnabled(GL_LIGHT1));
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));

    // Without cameras the projection was not touched.
    GLfloat projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(projection[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
}

}  // namespace
}  // namespace vandrix
