// The scene tool: the script's mistakes named by their line, shots and matches, and the convex
// hulls its solids are made of.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "geometry.h"
#include "scene/envelope.h"
#include "scene/link.h"
#include "scene/loader.h"
#include "scene/update.h"
#include "scene/writer.h"
#include "script.h"

namespace vandrix {
namespace {

TEST(SceneScript, MistakesNameTheLine) {
    const std::string head = "material m 1 1 1\nmesh box\n  box m 0 0 0 1 1 1\nend\n";
    const std::string camera = "object cam camera\n  shot\n  view 0 eye 0 0 -10 look 0 0 0\n  view 1 eye 0 0 -10 look 0 0 0\nend\n";
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {head + camera + "object a mesh nothing\nend\n", "t:10: unknown mesh 'nothing'"},
        {head + camera + "object a mesh box parent b\nend\n", "t:10: unknown parent 'b'"},
        {head + camera + "object a mesh box\n  key x hold 2:0 1:5\nend\n", "t:11: key times must increase"},
        {head + camera + "object a mesh box\n  key x repeat 0:0 0:5\nend\n", "t:11: key times must increase"},
        {head + camera + "object a mesh box\n  key q hold 0:1\nend\n", "t:11: unknown channel 'q'"},
        {"material m 1 1 1\nmesh p\n  cylinder m y 15 1 1 0 0 0 1\nend\n" + camera, "t:3: a cylinder has 3 to 14 sides"},
        {"mesh p\n  box nomaterial 0 0 0 1 1 1\nend\n", "t:2: unknown material 'nomaterial'"},
        {head + "object a mesh box\nend\n", "t: the scene needs exactly one camera"},
        {head + camera + "object a group parent b\nend\nobject b group parent a\nend\n", "the parent chain runs in a circle"},
        {head + camera + "object a mesh box slot 7\nend\n", "t:10: slot 7 is beyond the 2 objects"},
        {head + camera + "object a mesh box\n  pos 1 2\nend\n", "t:11: missing values"},
        {head + camera + "object a mesh box\n  pos 1 2 x\nend\n", "t:11: 'x' is not a number"},
    };
    // Face counts are 16-bit in the image: 82 lines of 400 tiles on the same spot make 32800
    // faces over 441 points, in one material or in two.
    std::string oneMaterial = "material m 1 1 1\nmaterial n 1 1 1\nmesh big\n";
    std::string twoMaterials = oneMaterial;
    for (int line = 0; line < 82; ++line) {
        oneMaterial += "  tiles m 1 0 0 20 20 20 20 0\n";
        twoMaterials += line % 2 == 0 ? "  tiles m 1 0 0 20 20 20 20 0\n" : "  tiles n 1 0 0 20 20 20 20 0\n";
    }
    const Case tooManyFaces[] = {
        {oneMaterial + "end\n" + camera + "object a mesh big\nend\n",
         "mesh 'big' has 32800 faces of material 'm'; at most 32767 are allowed"},
        {twoMaterials + "end\n" + camera + "object a mesh big\nend\n",
         "mesh 'big' has 32800 faces; at most 32767 are allowed"},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.insert(all.end(), std::begin(tooManyFaces), std::end(tooManyFaces));
    for (const Case& c : all) {
        scenegen::ScriptResult result = scenegen::buildSceneFromText(c.text, "t");
        EXPECT_NE(result.error.find(c.message), std::string::npos) << "got: " << result.error;
        EXPECT_EQ(result.scene.objectCount, 0);
    }
}

TEST(SceneScript, ShotsBecomeCutsAndMatchesCoincide) {
    const std::string text =
        "material m 1 1 1\nmesh box\n  box m -1 0 -1 1 2 1\nend\n"
        "object cam camera\n  shot\n  view 0 eye 0 100 -500 look 0 0 0 zoom 2\n  view 5 eye 100 100 -500 look 0 0 0\n"
        "  shot\n  view 5 eye 0 300 -500 look 0 0 0 zoom 2.5\n  view 10 eye 0 300 -400 look 0 0 0 zoom 3\nend\n"
        "object turn group\n  key heading repeat lin 0:0 4:360\nend\n"
        "object held mesh box parent turn\n  pos 0 0 100\nend\n"
        "object copy mesh box\n  match held at 1\nend\n";
    scenegen::ScriptResult result = scenegen::buildSceneFromText(text, "t");
    ASSERT_EQ(result.error, "");
    Scene& scene = result.scene;
    const Envelope& x = scene.objects[0].channels[kPositionX];
    ASSERT_EQ(x.keyCount, 4);
    EXPECT_FLOAT_EQ(x.keys[1].time, static_cast<float>(5.0 - 1.0 / 30.0));
    EXPECT_FLOAT_EQ(x.keys[2].time, 5.0f);
    // Just after the shot's last key the camera already shows the next shot.
    EXPECT_FLOAT_EQ(evaluateEnvelope(&x, kObjectCamera, 30.0f, 4.99f), 0.0f);
    EXPECT_FLOAT_EQ(evaluateEnvelope(&scene.objects[0].channels[kPositionY], kObjectCamera, 30.0f, 4.99f), 300.0f);
    // The camera's heading points it at the look-at point: straight ahead along +z here.
    EXPECT_NEAR(evaluateEnvelope(&scene.objects[0].channels[kHeading], kObjectCamera, 30.0f, 7.0f), 0.0f, 1e-6f);
    EXPECT_GT(evaluateEnvelope(&scene.objects[0].channels[kPitch], kObjectCamera, 30.0f, 7.0f), 0.5f) << "looks down";
    // The zoom changes with the cut: the old shot keeps its zoom up to its last key, and the
    // frames that show the new shot show it at the new zoom, not eased between the two.
    const Envelope& zoom = scene.cameras[0].zoomEnvelope;
    EXPECT_FLOAT_EQ(evaluateEnvelope(&zoom, 5, 30.0f, 4.95f), 2.0f);
    EXPECT_FLOAT_EQ(evaluateEnvelope(&zoom, 5, 30.0f, static_cast<float>(5.0 - 1.0 / 30.0)), 2.0f);
    for (float t : {4.975f, 4.99f, 5.0f}) EXPECT_FLOAT_EQ(evaluateEnvelope(&zoom, 5, 30.0f, t), 2.5f) << t;
    const float halfway = evaluateEnvelope(&zoom, 5, 30.0f, 7.5f);
    EXPECT_GT(halfway, 2.5f);
    EXPECT_LT(halfway, 3.0f);
    EXPECT_FLOAT_EQ(evaluateEnvelope(&zoom, 5, 30.0f, 10.0f), 3.0f);
    // The copy stands where the held box is at 1 s (a quarter turn on), and stays there.
    const SceneBytes bytes = writeScene(scene);
    Scene loaded = loadSceneImage(bytes.data(), bytes.size());
    updateScene(&loaded, 1.0f);
    for (int e = 0; e < 16; ++e) EXPECT_NEAR(loaded.objects[2].matrix.m[e], loaded.objects[3].matrix.m[e], 1e-3f) << e;
    freeScene(&loaded);
    freeScene(&scene);
}

// Hull faces are convex, wound so that (P1 - P0) x (P2 - P0) points out, and drop corners that
// lie on an edge.
TEST(SceneGeometry, HullFacesPointOutward) {
    using scenegen::P3;
    struct Case {
        const char* name;
        std::vector<P3> points;
        std::size_t faces;
    };
    std::vector<P3> cubeWithEdgePoints = scenegen::boxPoints({-1, -1, -1}, {1, 1, 1});
    cubeWithEdgePoints.push_back({0, -1, -1});  // on an edge
    cubeWithEdgePoints.push_back({0, 0, 1});    // inside a face
    const Case cases[] = {
        {"cube", scenegen::boxPoints({0, 0, 0}, {2, 3, 4}), 6},
        {"cube with points on edges and faces", cubeWithEdgePoints, 6},
        {"octagonal cylinder", scenegen::cylinderPoints('y', 8, 1.0, 1.0, {0, 0, 0}, 2.0), 10},
        {"cone", scenegen::cylinderPoints('z', 6, 1.0, 0.0, {0, 0, 0}, 2.0), 7},
        {"flat square", {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<scenegen::Face> faces = scenegen::convexHull(c.points);
        EXPECT_EQ(faces.size(), c.faces);
        P3 centre;
        for (const P3& p : c.points) centre = scenegen::add(centre, p);
        centre = scenegen::scale(centre, 1.0 / static_cast<double>(c.points.size()));
        for (const scenegen::Face& f : faces) {
            ASSERT_GE(f.corners.size(), 3u);
            const P3 n = scenegen::cross(scenegen::sub(f.corners[1], f.corners[0]), scenegen::sub(f.corners[2], f.corners[0]));
            EXPECT_GT(scenegen::dot(n, f.normal), 0.0) << "wound along the outward normal";
            EXPECT_GE(scenegen::dot(scenegen::sub(f.corners[0], centre), f.normal), 0.0) << "normal points away";
            for (std::size_t i = 0; i < f.corners.size(); ++i) {
                const P3 a = f.corners[i], b = f.corners[(i + 1) % f.corners.size()], d = f.corners[(i + 2) % f.corners.size()];
                EXPECT_GT(scenegen::dot(scenegen::cross(scenegen::sub(b, a), scenegen::sub(d, b)), f.normal), 1e-9)
                    << "a strict turn at every corner";
            }
        }
    }
}

}  // namespace
}  // namespace vandrix
