// The demo's scene: the facts the render and the story rely on, checked on the embedded image;
// the authoring tool that builds it; and offline renders of the whole run (every second shows
// something, the polygons face the way they should) with a contact sheet for people to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "data/captions.h"
#include "data/scene_image.h"
#include "platform/gl.h"
#include "render/render_gl.h"
#include "scene/envelope.h"
#include "scene/link.h"
#include "scene/loader.h"
#include "scene/windows.h"
#include "scene/update.h"
#include "scene/writer.h"
#include "demo_fixture.h"
#include "scene_frames.h"
#include "shell/captions.h"
#include "script.h"

namespace vandrix {
namespace {

constexpr int kCradleObject = 166;  // the parcel standing in the sand
constexpr int kHeldObject = 168;    // the parcel in the gripper
constexpr int kRoverObject = 169;   // the parcel on the rover
constexpr int kGripFrame = 5260;
constexpr int kSetDownFrame = 5530;

float frameTime(int frame) { return static_cast<float>(frame) / 30.0f; }

// The embedded scene, loaded once.
class EmbeddedScene : public ::testing::Test {
protected:
    static void SetUpTestSuite() { scene = loadScene("test.dmp"); }
    static void TearDownTestSuite() { freeScene(&scene); }

    // Object matrices with the view taken off: where things are in the world at time t.
    static std::vector<Mat4> world(float t) {
        updateScene(&scene, t);
        Mat4 view = matIdentity();
        for (int i = 0; i < scene.objectCount; ++i)
            if (scene.objects[i].type == kObjectCamera) view = scene.objects[i].matrix;
        const Mat4 inverse = matInverseAffine(view);
        std::vector<Mat4> out;
        for (int i = 0; i < scene.objectCount; ++i)
            out.push_back(scene.objects[i].type == kObjectCamera ? inverse : matMul(scene.objects[i].matrix, inverse));
        return out;
    }
    static float largestDifference(const Mat4& a, const Mat4& b) {
        float worst = 0.0f;
        for (int e = 0; e < 16; ++e) worst = std::max(worst, std::fabs(a.m[e] - b.m[e]));
        return worst;
    }
    static int depthOf(int index) {
        int depth = 0;
        for (int k = scene.objects[index].parentIndex; k != 0; k = scene.objects[k - 1].parentIndex) ++depth;
        return depth;
    }
    // The object at the top of i's chain of parents (the robot's root for any part of it).
    static int rootOf(int i) {
        while (scene.objects[i].parentIndex != 0) i = scene.objects[i].parentIndex - 1;
        return i;
    }
    static const SceneObject& cameraObject() {
        for (int i = 0; i < scene.objectCount; ++i)
            if (scene.objects[i].type == kObjectCamera) return scene.objects[i];
        return scene.objects[0];
    }

    static Scene scene;
};
Scene EmbeddedScene::scene{};

TEST_F(EmbeddedScene, HeaderCameraAndLightAreAsTheRenderExpects) {
    EXPECT_EQ(scene.fps, 30);
    EXPECT_EQ(scene.activeCamera, 1);
    ASSERT_EQ(scene.cameraCount, 1);
    EXPECT_EQ(scene.cameras[0].type, kCameraAnimatedZoom);
    const Envelope& zoom = scene.cameras[0].zoomEnvelope;
    ASSERT_GE(zoom.keyCount, 2);
    std::set<float> zooms;
    for (int k = 0; k < zoom.keyCount; ++k) zooms.insert(zoom.keys[k].value);
    EXPECT_GE(zooms.size(), 3u) << "the zoom changes during the run";
    int cameraObjects = 0, lightObjects = 0;
    for (int i = 0; i < scene.objectCount; ++i) {
        cameraObjects += scene.objects[i].type == kObjectCamera ? 1 : 0;
        lightObjects += scene.objects[i].type == kObjectLight ? 1 : 0;
    }
    EXPECT_EQ(cameraObjects, 1);
    EXPECT_EQ(lightObjects, 1);
    ASSERT_EQ(scene.lightCount, 1);
    EXPECT_EQ(scene.lights[0].type, kLightDirectional);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(scene.lights[0].color[c], 1.0f);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(scene.ambient[c], 0.25f, 0.03f);
}

TEST_F(EmbeddedScene, SizeIsNearTheFrameBudget) {
    int polygons = 0;
    for (int m = 0; m < scene.meshCount; ++m)
        for (int s = 0; s < scene.meshes[m].surfaceCount; ++s) polygons += scene.meshes[m].surfaces[s].polygonCount;
    EXPECT_GE(scene.meshCount, 35);
    EXPECT_LE(scene.meshCount, 50);
    EXPECT_GE(scene.objectCount, 250);
    EXPECT_LE(scene.objectCount, 300);
    EXPECT_GE(polygons, 850);
    EXPECT_LE(polygons, 1100);
}

// Every polygon: 3 to 14 corners within the mesh, planar, convex, with a normal.
TEST_F(EmbeddedScene, PolygonsAreConvexAndPlanar) {
    for (int m = 0; m < scene.meshCount; ++m) {
        const Mesh& mesh = scene.meshes[m];
        int sum = 0;
        for (int s = 0; s < mesh.surfaceCount; ++s) {
            const Surface& surface = mesh.surfaces[s];
            sum += surface.polygonCount;
            for (int p = 0; p < surface.polygonCount; ++p) {
                const MeshPolygon& polygon = surface.polygons[p];
                SCOPED_TRACE(std::string(mesh.name) + " surface " + std::to_string(s) + " polygon " + std::to_string(p));
                ASSERT_GE(polygon.vertexCount, 3);
                ASSERT_LE(polygon.vertexCount, 14);
                for (int v = 0; v < polygon.vertexCount; ++v) {
                    ASSERT_GE(polygon.indices[v], 0);
                    ASSERT_LT(polygon.indices[v], mesh.pointCount);
                }
                const Vec3 n = polygon.normal;
                ASSERT_NEAR(vec3Dot(n, n), 1.0f, 1e-4f) << "no normal: the first three corners line up";
                const Vec3 p0 = mesh.points[polygon.indices[0]];
                float size = 0.0f;
                for (int v = 0; v < polygon.vertexCount; ++v) {
                    const Vec3 d = vec3Sub(mesh.points[polygon.indices[v]], p0);
                    size = std::max(size, std::sqrt(vec3Dot(d, d)));
                }
                for (int v = 0; v < polygon.vertexCount; ++v) {
                    const Vec3 a = mesh.points[polygon.indices[v]];
                    const Vec3 b = mesh.points[polygon.indices[(v + 1) % polygon.vertexCount]];
                    const Vec3 c = mesh.points[polygon.indices[(v + 2) % polygon.vertexCount]];
                    EXPECT_NEAR(vec3Dot(vec3Sub(a, p0), n), 0.0f, 1e-4f * size + 1e-3f) << "corner " << v << " off the plane";
                    EXPECT_GT(vec3Dot(vec3Cross(vec3Sub(b, a), vec3Sub(c, b)), n), 0.0f) << "turn at corner " << v;
                }
            }
        }
        EXPECT_EQ(sum, mesh.polygonCount) << mesh.name;
    }
}

// No two opaque faces of different colours that face the camera lie in one plane, facing the same
// way, where they overlap: which of them is seen would depend on how the rasteriser rounds depth, and differ
// between renderers and between a window and a framebuffer object (the building's floor lay in the
// yard's plane, and the doorway showed one or the other). Checked in the world at moments across
// the timeline.
TEST_F(EmbeddedScene, NoOpaqueFacesOverlapInOnePlane) {
    struct Face {
        int object;
        const Surface* surface;
        std::vector<Vec3> corners;
        Vec3 normal;
        float distance;  // of the plane from the origin, along the normal
    };
    // The corners of a convex face in the plane, in two of the three axes, counter-clockwise.
    auto flat = [](const Face& f, int dropped) {
        std::vector<std::pair<double, double>> out;
        for (const Vec3& c : f.corners) {
            const double v[3] = {c.x, c.y, c.z};
            out.push_back({v[(dropped + 1) % 3], v[(dropped + 2) % 3]});
        }
        double area = 0.0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const auto& a = out[i];
            const auto& b = out[(i + 1) % out.size()];
            area += a.first * b.second - b.first * a.second;
        }
        if (area < 0.0) std::reverse(out.begin(), out.end());
        return out;
    };
    auto areaOf = [](const std::vector<std::pair<double, double>>& p) {
        double area = 0.0;
        for (std::size_t i = 0; i < p.size(); ++i) {
            const auto& a = p[i];
            const auto& b = p[(i + 1) % p.size()];
            area += a.first * b.second - b.first * a.second;
        }
        return std::fabs(area) / 2.0;
    };
    // The area two convex faces share: one clipped by every edge of the other.
    auto shared = [&](const Face& a, const Face& b) {
        const float n[3] = {std::fabs(a.normal.x), std::fabs(a.normal.y), std::fabs(a.normal.z)};
        const int dropped = n[0] >= n[1] && n[0] >= n[2] ? 0 : n[1] >= n[2] ? 1 : 2;
        std::vector<std::pair<double, double>> clipped = flat(a, dropped);
        const std::vector<std::pair<double, double>> edges = flat(b, dropped);
        for (std::size_t e = 0; e < edges.size() && !clipped.empty(); ++e) {
            const auto p = edges[e], q = edges[(e + 1) % edges.size()];
            auto side = [&](const std::pair<double, double>& r) {
                return (q.first - p.first) * (r.second - p.second) - (q.second - p.second) * (r.first - p.first);
            };
            std::vector<std::pair<double, double>> next;
            for (std::size_t i = 0; i < clipped.size(); ++i) {
                const auto r = clipped[i], s2 = clipped[(i + 1) % clipped.size()];
                const double sr = side(r), ss = side(s2);
                if (sr >= 0.0) next.push_back(r);
                if ((sr >= 0.0) != (ss >= 0.0)) {
                    const double k = sr / (sr - ss);
                    next.push_back({r.first + k * (s2.first - r.first), r.second + k * (s2.second - r.second)});
                }
            }
            clipped = std::move(next);
        }
        return clipped.size() < 3 ? 0.0 : areaOf(clipped);
    };

    for (float t : {0.0f, 19.0f, 60.0f, 120.0f, 180.0f, 210.0f}) {
        SCOPED_TRACE(t);
        const std::vector<Mat4> at = world(t);
        // Where the camera is: faces turned away from it are never drawn.
        Vec3 eye{};
        for (int i = 0; i < scene.objectCount; ++i)
            if (scene.objects[i].type == kObjectCamera) eye = vec3Make(at[i].m[12], at[i].m[13], at[i].m[14]);
        std::vector<Face> faces;
        for (int i = 0; i < scene.objectCount; ++i) {
            const Mesh* mesh = boundMesh(scene.objects[i]);
            if (mesh == nullptr) continue;
            for (int s = 0; s < mesh->surfaceCount; ++s) {
                const Surface& surface = mesh->surfaces[s];
                if (surface.transparent) continue;
                for (int p = 0; p < surface.polygonCount; ++p) {
                    const MeshPolygon& polygon = surface.polygons[p];
                    Face f;
                    f.object = i;
                    f.surface = &surface;
                    for (int v = 0; v < polygon.vertexCount; ++v)
                        f.corners.push_back(transformPoint(mesh->points[polygon.indices[v]], at[i]));
                    f.normal = vec3Normalize(vec3Cross(vec3Sub(f.corners[1], f.corners[0]),
                                                       vec3Sub(f.corners[2], f.corners[1])));
                    f.distance = vec3Dot(f.normal, f.corners[0]);
                    if (vec3Dot(f.normal, eye) <= f.distance) continue;
                    faces.push_back(std::move(f));
                }
            }
        }
        // Faces alike in direction and distance, then those that share an area.
        std::sort(faces.begin(), faces.end(), [](const Face& a, const Face& b) { return a.distance < b.distance; });
        std::map<std::string, double> pairs;  // "mesh and mesh" with the largest area they share
        for (std::size_t i = 0; i < faces.size(); ++i)
            for (std::size_t j = i + 1; j < faces.size() && faces[j].distance - faces[i].distance < 0.05f; ++j) {
                if (vec3Dot(faces[i].normal, faces[j].normal) < 0.9999f) continue;
                // Faces of one colour look the same whichever is drawn.
                const Surface& u = *faces[i].surface;
                const Surface& v = *faces[j].surface;
                if (std::equal(u.diffuse, u.diffuse + 4, v.diffuse) && std::equal(u.emission, u.emission + 4, v.emission))
                    continue;
                const double area = shared(faces[i], faces[j]);
                if (area <= 1.0) continue;
                std::string a = scene.objects[faces[i].object].name, b = scene.objects[faces[j].object].name;
                if (b < a) std::swap(a, b);
                double& largest = pairs[a + " and " + b];
                largest = std::max(largest, area);
            }
        for (const auto& [names, area] : pairs)
            ADD_FAILURE() << names << " have faces in one plane that share up to " << area << " square units";
    }
}

TEST_F(EmbeddedScene, EveryMeshObjectFindsItsMeshAndNamesAreUnique) {
    std::set<std::string> names;
    for (int m = 0; m < scene.meshCount; ++m) EXPECT_TRUE(names.insert(scene.meshes[m].name).second) << scene.meshes[m].name;
    std::set<const void*> shown;
    for (int i = 0; i < scene.objectCount; ++i) {
        const SceneObject& o = scene.objects[i];
        if (o.type == kObjectMesh) {
            ASSERT_NE(boundMesh(o), nullptr) << "object " << i << " shows '" << o.name << "'";
            shown.insert(o.bound);
        } else {
            EXPECT_TRUE(o.type >= kObjectCamera && o.type <= kObjectGroup) << i;
            EXPECT_NE(o.bound, nullptr) << i;
        }
    }
    EXPECT_EQ(static_cast<int>(shown.size()), scene.meshCount) << "every mesh is shown by some object";
}

// The see-through surfaces: the window glass, the greenhouse's dome and the dust, alpha 0.3, in
// the only meshes marked transparent.
TEST_F(EmbeddedScene, SeeThroughSurfacesAreInTheOnlyTransparentMeshes) {
    std::set<std::string> transparentMeshes;
    int seeThrough = 0;
    for (int m = 0; m < scene.meshCount; ++m) {
        const Mesh& mesh = scene.meshes[m];
        int inMesh = 0;
        for (int s = 0; s < mesh.surfaceCount; ++s) {
            if (mesh.surfaces[s].transparent == 0) {
                EXPECT_EQ(mesh.surfaces[s].diffuse[3], 1.0f) << mesh.name;
                continue;
            }
            ++inMesh;
            EXPECT_FLOAT_EQ(mesh.surfaces[s].diffuse[3], 0.3f) << mesh.name;
        }
        seeThrough += inMesh;
        EXPECT_EQ(mesh.transparent != 0, inMesh > 0) << mesh.name;
        if (mesh.transparent != 0) transparentMeshes.insert(mesh.name);
    }
    EXPECT_EQ(seeThrough, 5);
    EXPECT_EQ(transparentMeshes, (std::set<std::string>{"building", "greenhouse", "puff", "drift", "gust"}));
}

// Objects 166, 168 and 169 show one opaque box: standing free, in the gripper, on the rover.
TEST_F(EmbeddedScene, TheParcelObjectsShowOneOpaqueMesh) {
    ASSERT_GT(scene.objectCount, kRoverObject);
    const SceneObject& sand = scene.objects[kCradleObject];
    const SceneObject& held = scene.objects[kHeldObject];
    const SceneObject& rover = scene.objects[kRoverObject];
    for (const SceneObject* o : {&sand, &held, &rover}) ASSERT_EQ(o->type, kObjectMesh);
    EXPECT_EQ(sand.bound, held.bound);
    EXPECT_EQ(held.bound, rover.bound);
    EXPECT_EQ(boundMesh(sand)->transparent, 0);
    EXPECT_EQ(sand.parentIndex, 0) << "the parcel stands free in the sand";
    ASSERT_NE(held.parentIndex, 0);
    ASSERT_NE(rover.parentIndex, 0);
    EXPECT_GE(depthOf(kHeldObject), 6) << "held at the end of the arm";

    // The rover carries the parcel away after the hand-over.
    const std::vector<Mat4> atSetDown = world(frameTime(kSetDownFrame));
    const std::vector<Mat4> later = world(205.0f);
    const Mat4& a = atSetDown[rover.parentIndex - 1];
    const Mat4& b = later[rover.parentIndex - 1];
    EXPECT_GT(std::hypot(a.m[12] - b.m[12], a.m[14] - b.m[14]), 3000.0f) << "the rover drives away";
}

// At the edges of the render's visibility windows the box does not jump.
TEST_F(EmbeddedScene, TheParcelCoincidesAtTheHandOvers) {
    struct Case {
        int frame, shownBefore, shownAfter;
    };
    for (const Case c : {Case{kGripFrame, kCradleObject, kHeldObject}, Case{kSetDownFrame, kHeldObject, kRoverObject}}) {
        SCOPED_TRACE("frame " + std::to_string(c.frame));
        const std::vector<Mat4> w = world(frameTime(c.frame));
        EXPECT_LT(largestDifference(w[c.shownBefore], w[c.shownAfter]), 0.01f);
        // Held still around the hand-over: a third of a second either side moves nothing.
        for (float dt : {-0.33f, 0.33f}) {
            const std::vector<Mat4> near = world(frameTime(c.frame) + dt);
            EXPECT_LT(largestDifference(near[c.shownBefore], w[c.shownBefore]), 0.5f) << dt;
            EXPECT_LT(largestDifference(near[c.shownAfter], w[c.shownAfter]), 0.5f) << dt;
        }
    }
    // Standing on the sand, then resting on the rover's bed, upright.
    const std::vector<Mat4> grip = world(frameTime(kGripFrame));
    EXPECT_NEAR(grip[kCradleObject].m[13], 0.0f, 0.5f);
    EXPECT_NEAR(grip[kCradleObject].m[5], 1.0f, 1e-3f);
    const std::vector<Mat4> setDown = world(frameTime(kSetDownFrame));
    EXPECT_NEAR(setDown[kRoverObject].m[5], 1.0f, 1e-3f);
    EXPECT_GT(setDown[kRoverObject].m[13], 30.0f) << "lifted onto the bed";
    // The render shows exactly one of them at each of these frames.
    for (int frame : {kGripFrame - 1, kGripFrame, kSetDownFrame - 1, kSetDownFrame}) {
        int shown = 0;
        for (int i : {kCradleObject, kHeldObject, kRoverObject}) shown += objectVisibleAtFrame(scene, i, frame) ? 1 : 0;
        EXPECT_EQ(shown, 1) << frame;
    }
}

// The robot: at least six levels below its root, group objects as joints, parents later in the
// list.
TEST_F(EmbeddedScene, HierarchyIsDeepWithGroupJointsAndLaterParents) {
    int deepest = 0, laterParents = 0, groupParents = 0;
    for (int i = 0; i < scene.objectCount; ++i) {
        deepest = std::max(deepest, depthOf(i));
        const int parent = scene.objects[i].parentIndex;
        if (parent > i + 1) ++laterParents;
        if (parent != 0 && scene.objects[parent - 1].type == kObjectGroup) ++groupParents;
    }
    EXPECT_GE(deepest, 6);
    EXPECT_EQ(scene.depthLevels, deepest + 1);
    EXPECT_GE(laterParents, 10);
    EXPECT_GE(groupParents, 20);
    // The chain above the held parcel runs through joints (group objects).
    int joints = 0;
    for (int k = scene.objects[kHeldObject].parentIndex; k != 0; k = scene.objects[k - 1].parentIndex)
        joints += scene.objects[k - 1].type == kObjectGroup ? 1 : 0;
    EXPECT_GE(joints, 5);
}

// The camera cuts with one-frame key segments, at least a dozen times, and a cut really jumps.
TEST_F(EmbeddedScene, CameraCutsBetweenShots) {
    const SceneObject& camera = cameraObject();
    const Envelope& x = camera.channels[kPositionX];
    std::vector<float> cuts;
    for (int k = 0; k + 1 < x.keyCount; ++k)
        if (x.keys[k + 1].time - x.keys[k].time < 2.0f / 30.0f) cuts.push_back(x.keys[k].time);
    EXPECT_GE(cuts.size(), 12u);
    for (float t : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(t));
        // Every moving channel of the camera has the same one-frame segment.
        for (int c : {kPitch, kHeading, kPositionY, kPositionZ}) {
            const Envelope& e = camera.channels[c];
            bool found = false;
            for (int k = 0; k + 1 < e.keyCount; ++k) found = found || e.keys[k].time == t;
            EXPECT_TRUE(found) << "channel " << c;
        }
        const std::vector<Mat4> before = world(t);
        const std::vector<Mat4> after = world(t + 0.5f / 30.0f);
        const int index = static_cast<int>(&camera - scene.objects);
        const Mat4& a = before[index];
        const Mat4& b = after[index];
        const float moved = std::hypot(a.m[12] - b.m[12], a.m[13] - b.m[13], a.m[14] - b.m[14]);
        const float turned = 1.0f - (a.m[8] * b.m[8] + a.m[9] * b.m[9] + a.m[10] * b.m[10]);
        EXPECT_TRUE(moved > 100.0f || turned > 0.05f) << "moved " << moved << ", turned " << turned;
        // The frames between the cut and the new shot's first view show its zoom already.
        const Envelope& zoom = scene.cameras[0].zoomEnvelope;
        const float frame = 1.0f / 30.0f;
        EXPECT_FLOAT_EQ(evaluateEnvelope(&zoom, 5, 30.0f, t + 0.25f * frame), evaluateEnvelope(&zoom, 5, 30.0f, t + frame));
        EXPECT_FLOAT_EQ(evaluateEnvelope(&zoom, 5, 30.0f, t + 0.75f * frame), evaluateEnvelope(&zoom, 5, 30.0f, t + frame));
    }
}

// What the channels use: both key shapes, spline parameters, every behaviour, and no scale keys
// on things that keep their size.
TEST_F(EmbeddedScene, ChannelsUseShapesBehavioursAndSplineParameters) {
    std::set<int> shapes, behaviours;
    int shaped = 0;
    for (int i = 0; i < scene.objectCount; ++i) {
        for (int c = 0; c < kChannelCount; ++c) {
            const Envelope& e = scene.objects[i].channels[c];
            if (e.keyCount > 1) behaviours.insert(e.behaviour);
            std::set<float> values;
            for (int k = 0; k < e.keyCount; ++k) {
                values.insert(e.keys[k].value);
                if (k > 0) shapes.insert(e.keys[k].shape);
                if (e.keys[k].tension != 0.0f || e.keys[k].continuity != 0.0f || e.keys[k].bias != 0.0f) ++shaped;
                if (k > 0) {
                    EXPECT_GT(e.keys[k].time, e.keys[k - 1].time) << "object " << i << " channel " << c;
                }
            }
            if (c >= kScaleX && c <= kScaleZ && e.keyCount > 0) {
                EXPECT_GE(values.size(), 2u) << "object " << i << " has scale keys but keeps its size";
            }
            if (c < kScaleX || c > kScaleZ) {
                EXPECT_GE(e.keyCount, 1) << "object " << i << " channel " << c;
            }
        }
    }
    EXPECT_EQ(shapes, (std::set<int>{kShapeLinear, kShapeSpline}));
    EXPECT_EQ(behaviours, (std::set<int>{0, 1, 2, 3}));
    EXPECT_GT(shaped, 0);
}

// Nothing that moves passes through something that stands still: the world bounds of every
// moving mesh object against those of every static one, every half second of the run. Parts of
// one assembly (a turbine, the robot, the building and its door) are not compared with each
// other; the ground and the dunes are floors that things stand on; the gripper touching the
// parcel it picks up is the one contact the story wants. Bounds may touch (within 2 units).
TEST_F(EmbeddedScene, NothingMovingPassesThroughAStaticObject) {
    struct Box {
        Vec3 lo, hi;
    };
    auto worldBox = [](const Mesh& mesh, const Mat4& m) {
        Vec3 lo = mesh.points[0], hi = mesh.points[0];
        for (int p = 1; p < mesh.pointCount; ++p) {
            lo = {std::min(lo.x, mesh.points[p].x), std::min(lo.y, mesh.points[p].y), std::min(lo.z, mesh.points[p].z)};
            hi = {std::max(hi.x, mesh.points[p].x), std::max(hi.y, mesh.points[p].y), std::max(hi.z, mesh.points[p].z)};
        }
        Box box{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
        for (int corner = 0; corner < 8; ++corner) {
            const Vec3 local{corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z};
            const Vec3 w = transformPoint(local, m);
            box.lo = {std::min(box.lo.x, w.x), std::min(box.lo.y, w.y), std::min(box.lo.z, w.z)};
            box.hi = {std::max(box.hi.x, w.x), std::max(box.hi.y, w.y), std::max(box.hi.z, w.z)};
        }
        return box;
    };
    auto overlap = [](const Box& a, const Box& b) {
        constexpr float slack = 2.0f;
        return a.lo.x + slack < b.hi.x && b.lo.x + slack < a.hi.x && a.lo.y + slack < b.hi.y &&
               b.lo.y + slack < a.hi.y && a.lo.z + slack < b.hi.z && b.lo.z + slack < a.hi.z;
    };
    auto meshName = [](int i) { return std::string(boundMesh(scene.objects[i])->name); };
    auto isFloor = [&](int i) {
        const std::string n = meshName(i);
        return n == "ground" || n == "yard" || n.rfind("dune", 0) == 0;
    };
    // Contacts the story wants: the robot leaves the building it starts in (and goes in again for
    // the parcel), touches the turbine's tower, its gripper turns the valve and closes round the
    // parcel, its brush sweeps the panels.
    struct Contact {
        const char* moving;  // mesh of the moving part; "" for any part of the robot
        const char* still;   // mesh of the static object
        float until;         // seconds
    };
    const Contact contacts[] = {{"", "building", 110.0f},        {"", "tower", 38.5f}, 
                                {"r_finger", "valve_body", 85.0f},
                                {"r_tip", "valve_body", 85.0f},  {"r_palm", "valve_body", 85.0f},
                                {"r_wrist", "valve_body", 85.0f}, {"r_farm", "valve_body", 85.0f},
                                {"r_brush", "panel", 56.0f},      {"r_farm", "panel", 56.0f}};
    const std::set<std::string> hand = {"r_finger", "r_tip", "r_palm", "r_wrist", "r_farm"};
    const int robotRoot = rootOf(kHeldObject);
    auto intendedContact = [&](int moving, int still, float t) {
        const std::string m = meshName(moving), s = meshName(still);
        if (still == kCradleObject && hand.count(m)) return true;
        for (const Contact& c : contacts)
            if (s == c.still && t < c.until && (c.moving[0] == 0 ? rootOf(moving) == robotRoot : m == c.moving))
                return true;
        return false;
    };

    std::vector<float> times;
    for (int half = 0; half <= 420; ++half) times.push_back(0.5f * static_cast<float>(half));
    std::vector<std::vector<Mat4>> worlds;
    for (float t : times) worlds.push_back(world(t));

    // An object moves when one of its channels, or one of its parents' channels, changes value. (The
    // world matrices with the view taken off carry rounding that grows with the distance from the
    // camera, so comparing them would call a far static object moving in some shots.)
    auto keyed = [](int i) {
        for (int c = 0; c < kChannelCount; ++c) {
            const Envelope& e = scene.objects[i].channels[c];
            for (int k = 1; k < e.keyCount; ++k)
                if (e.keys[k].value != e.keys[0].value) return true;
        }
        return false;
    };
    std::vector<int> moving, still;
    for (int i = 0; i < scene.objectCount; ++i) {
        if (scene.objects[i].type != kObjectMesh || isFloor(i)) continue;
        bool moves = false;
        for (int k = i + 1; k != 0 && !moves; k = scene.objects[k - 1].parentIndex) moves = keyed(k - 1);
        (moves ? moving : still).push_back(i);
    }
    ASSERT_GT(moving.size(), 40u) << "the robot, the rover, the rotors and the dust move";
    ASSERT_GT(still.size(), 100u);

    // Each pair once, with the first time and how many of the sampled times it lasts.
    std::map<std::pair<int, int>, std::pair<float, int>> collisions;
    for (std::size_t k = 0; k < times.size(); ++k) {
        const double frame = static_cast<double>(times[k]) * 30.0;
        for (int m : moving) {
            if (!objectVisibleAtFrame(scene, m, frame)) continue;
            const Box a = worldBox(*boundMesh(scene.objects[m]), worlds[k][m]);
            for (int s : still) {
                if (rootOf(s) == rootOf(m) || intendedContact(m, s, times[k]) || !objectVisibleAtFrame(scene, s, frame))
                    continue;
                if (!overlap(a, worldBox(*boundMesh(scene.objects[s]), worlds[k][s]))) continue;
                auto [it, first] = collisions.try_emplace({m, s}, times[k], 0);
                ++it->second.second;
            }
        }
    }
    for (const auto& [pair, when] : collisions)
        ADD_FAILURE() << "object " << pair.first << " (" << meshName(pair.first) << ") through object " << pair.second
                      << " (" << meshName(pair.second) << ") from " << when.first << " s, " << when.second * 0.5f
                      << " s in all";
}

// The robot stands on its tracks: no part of it that is drawn (the brush, the gripper, the parcel
// it holds) reaches below the bottom of its tracks, at any time of the run.
TEST_F(EmbeddedScene, NoPartOfTheRobotSinksBelowItsTracks) {
    const int root = rootOf(kHeldObject);
    std::map<std::string, std::pair<float, float>> deepest;  // per mesh: how far below, and when
    for (int quarter = 0; quarter <= 840; ++quarter) {
        const float t = 0.25f * static_cast<float>(quarter);
        const std::vector<Mat4> w = world(t);
        const float ground = w[root].m[13];
        for (int i = 0; i < scene.objectCount; ++i) {
            if (scene.objects[i].type != kObjectMesh || rootOf(i) != root) continue;
            if (!objectVisibleAtFrame(scene, i, static_cast<double>(t) * 30.0)) continue;
            const Mesh& mesh = *boundMesh(scene.objects[i]);
            float lowest = 1e30f;
            for (int p = 0; p < mesh.pointCount; ++p) lowest = std::min(lowest, transformPoint(mesh.points[p], w[i]).y);
            const float below = ground - lowest;
            auto [it, fresh] = deepest.try_emplace(mesh.name, below, t);
            if (!fresh && below > it->second.first) it->second = {below, t};
        }
    }
    ASSERT_GE(deepest.size(), 8u);
    for (const auto& [name, when] : deepest)
        EXPECT_LT(when.first, 1.0f) << name << " reaches " << when.first << " below the tracks at " << when.second << " s";
}

// The climax (from the grasp to the outro) is filmed close: in every frame the robot, projected
// as the camera sees it, spans at least a third of the picture's height.
TEST_F(EmbeddedScene, TheClimaxShowsTheRobotAtLeastAThirdOfThePictureHigh) {
    const int root = rootOf(kHeldObject);
    // The frame in which the camera jumps to the next shot shows neither shot.
    const Envelope& cutKeys = cameraObject().channels[kPositionX];
    auto inACut = [&](float t) {
        for (int k = 0; k + 1 < cutKeys.keyCount; ++k)
            if (cutKeys.keys[k + 1].time - cutKeys.keys[k].time < 1.5f / 30.0f && t > cutKeys.keys[k].time - 1e-4f &&
                t < cutKeys.keys[k + 1].time)
                return true;
        return false;
    };
    float smallest = 2.0f, smallestAt = 0.0f;
    for (int frame = 175 * 30 + 2; frame < 198 * 30 - 1; ++frame) {
        const float t = static_cast<float>(frame) / 30.0f;
        if (inACut(t)) continue;
        updateScene(&scene, t);
        const Mat4 projection = matPerspective(scene.nearPlane, scene.farPlane, scene.cameras[0].zoom);
        float top = -1.0f, bottom = 1.0f;
        for (int i = 0; i < scene.objectCount; ++i) {
            if (scene.objects[i].type != kObjectMesh || rootOf(i) != root || i == kCradleObject) continue;
            const Mesh& mesh = *boundMesh(scene.objects[i]);
            for (int p = 0; p < mesh.pointCount; ++p) {
                const Vec3 eye = transformPoint(mesh.points[p], scene.objects[i].matrix);
                if (eye.z <= scene.nearPlane) continue;
                const float x = projection.m[0] * eye.x / eye.z, y = projection.m[5] * eye.y / eye.z;
                if (std::fabs(x) > 1.0f) continue;
                top = std::max(top, std::min(y, 1.0f));
                bottom = std::min(bottom, std::max(y, -1.0f));
            }
        }
        const float share = top > bottom ? (top - bottom) / 2.0f : 0.0f;
        if (share < smallest) {
            smallest = share;
            smallestAt = t;
        }
        EXPECT_GE(share, 1.0f / 3.0f) << "at " << t << " s";
    }
    std::printf("the robot spans at least %.2f of the picture's height from 175 to 198 s (least at %.2f s)\n", smallest,
                smallestAt);
}

// ---- The authoring tool ----

TEST(SceneScript, TheEmbeddedImageIsWhatTheScriptBuilds) {
    scenegen::ScriptResult first = scenegen::buildSceneFromFile(VANDRIX_SCENE_SCRIPT);
    ASSERT_EQ(first.error, "");
    scenegen::ScriptResult second = scenegen::buildSceneFromFile(VANDRIX_SCENE_SCRIPT);
    ASSERT_EQ(second.error, "");
    const SceneBytes a = writeScene(first.scene);
    const SceneBytes b = writeScene(second.scene);
    const std::vector<std::uint8_t> windows = writeObjectWindows(first.scene);
    freeScene(&first.scene);
    freeScene(&second.scene);
    EXPECT_EQ(a, b);
    ASSERT_EQ(a.size(), data::sceneImageSize);
    EXPECT_EQ(std::memcmp(a.data(), data::sceneImage, a.size()), 0);
    ASSERT_EQ(windows.size(), data::sceneWindowsSize);
    EXPECT_EQ(std::memcmp(windows.data(), data::sceneWindows, windows.size()), 0);
}

// The shown windows of the script: an object drawn from, until, or between two times (frames
// with an 'f', or seconds at the scene's rate), and the mistakes named by their line.
TEST(SceneScript, ShownLinesGiveTheObjectsWindows) {
    const std::string head =
        "fps 30\nmaterial grey 0.5 0.5 0.5\nmesh cube\n  box grey -1 -1 -1 1 1 1\nend\n"
        "object camera camera\n  shot\n  view 0 eye 0 0 -10 look 0 0 0\n  view 1 eye 0 0 -10 look 0 0 0\nend\n";
    struct Case {
        std::string shown;
        double from, until;  // the window made, or an error when `error` is given
        const char* error;
    };
    const double inf = HUGE_VAL;
    const Case cases[] = {
        {"shown until 5260f", -inf, 5260.0, nullptr},
        {"shown from 5260f until 5530f", 5260.0, 5530.0, nullptr},
        {"shown from 5530f", 5530.0, inf, nullptr},
        {"shown from 2 until 3.5", 60.0, 105.0, nullptr},
        {"shown", 0, 0, "shown [from TIME] [until TIME]"},
        {"shown after 3", 0, 0, "shown [from TIME] [until TIME]"},
        {"shown until 3 from 2", 0, 0, "shown [from TIME] [until TIME]"},
        {"shown from 3 until 3", 0, 0, "an object is shown until a time after it is shown from"},
        {"shown from soon", 0, 0, "t.scene:14:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string text = head + "object a mesh cube\nend\nobject b mesh cube\n  " + c.shown + "\nend\n";
        scenegen::ScriptResult result = scenegen::buildSceneFromText(text, "t.scene");
        if (c.error != nullptr) {
            EXPECT_EQ(result.error.rfind("t.scene:14:", 0), 0u) << result.error;
            EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
        } else if (result.error.empty()) {
            ASSERT_EQ(result.scene.windowCount, 1);
            EXPECT_EQ(result.scene.windows[0].object, 2);  // the camera, a, then b
            EXPECT_EQ(result.scene.windows[0].from, c.from);
            EXPECT_EQ(result.scene.windows[0].until, c.until);
            EXPECT_TRUE(objectVisibleAtFrame(result.scene, 1, c.from - 1.0));
        } else {
            ADD_FAILURE() << result.error;
        }
        freeScene(&result.scene);
    }
    scenegen::ScriptResult light = scenegen::buildSceneFromText(head + "object sun light\n  shown from 1\nend\n", "t.scene");
    EXPECT_NE(light.error.find("only a mesh object is shown and hidden"), std::string::npos) << light.error;
    freeScene(&light.scene);
}

// ---- Offline renders of the whole run ----

class SceneRun : public DemoFixture {};

// One frame a second from 0 to 210 s: at least a third of the picture differs from the
// background (no shot shows only fog). The frames, with captions and pictures as the demo draws
// them, make the contact sheet.
TEST_F(SceneRun, EverySecondFramesSomethingAndTheContactSheetIsWritten) {
    const float* bg = state.scene.background;
    const int r = static_cast<int>(std::lround(bg[0] * 255.0f));
    const int g = static_cast<int>(std::lround(bg[1] * 255.0f));
    const int b = static_cast<int>(std::lround(bg[2] * 255.0f));
    std::vector<content::Picture> frames;
    std::vector<std::string> labels;
    int least = content::kPictureWidth * content::kPictureHeight;
    for (int second = 0; second <= 210; ++second) {
        const content::Picture scene = content::sceneAt(&state, static_cast<float>(second));
        const int differing = content::pixelsDifferingFrom(scene, r, g, b, 3);
        least = std::min(least, differing);
        EXPECT_GE(differing * 3, content::kPictureWidth * content::kPictureHeight) << "at " << second << " s";
        frames.push_back(content::frameAt(&state, static_cast<float>(second)));
        labels.push_back(std::to_string(second));
    }
    RecordProperty("least_differing_pixels", least);
    const std::string path = std::string(std::getenv("VANDRIX_TEST_OUTPUT") ? std::getenv("VANDRIX_TEST_OUTPUT") : ".") +
                             "/scene_contact_sheet.png";
    EXPECT_TRUE(content::writePicture(path, content::contactSheet(frames, labels, 12, 4))) << path;
}

// The grey level (0-255) of every pixel of a picture.
std::vector<float> greyOf(const content::Picture& p) {
    std::vector<float> out(p.rgb.size() / 3);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = 0.299f * p.rgb[3 * i] + 0.587f * p.rgb[3 * i + 1] + 0.114f * p.rgb[3 * i + 2];
    return out;
}

double meanAbsoluteChange(const std::vector<float>& a, const std::vector<float>& b) {
    double change = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) change += std::fabs(a[i] - b[i]);
    return change / static_cast<double>(a.size());
}

// Pacing: in every 10-s window of the scene's run, and in every 5-s window, the picture keeps
// changing. Motion is the mean absolute change of the grey level (0-255) between frames a quarter
// second apart, averaged over the window; the windows start at every quarter second from 0 to 210 s.
TEST_F(SceneRun, EveryTenAndEveryFiveSecondsThePictureMoves) {
    constexpr int kSteps = 210 * 4;
    std::vector<double> step(kSteps);
    std::vector<float> previous = greyOf(content::sceneAt(&state, 0.0f));
    for (int k = 0; k < kSteps; ++k) {
        std::vector<float> current = greyOf(content::sceneAt(&state, 0.25f * static_cast<float>(k + 1)));
        step[k] = meanAbsoluteChange(previous, current);
        previous = std::move(current);
    }
    struct Window {
        int seconds;
        double least;
    };
    for (const Window w : {Window{10, 1.5}, Window{5, 0.5}}) {
        const int n = w.seconds * 4;
        double lowest = 1e9;
        int lowestAt = 0;
        for (int from = 0; from + n <= kSteps; ++from) {
            double sum = 0.0;
            for (int k = from; k < from + n; ++k) sum += step[k];
            const double motion = sum / n;
            if (w.seconds == 10 && from % 40 == 0) std::printf("motion %3d to %3d s: %5.2f\n", from / 4, from / 4 + 10, motion);
            if (motion < lowest) {
                lowest = motion;
                lowestAt = from;
            }
            EXPECT_GE(motion, w.least) << w.seconds << "-s window from " << 0.25 * from << " s";
        }
        std::printf("least motion in a %d-s window: %.2f from %.2f s\n", w.seconds, lowest, 0.25 * lowestAt);
    }
}

// The climax, from the grasp to the outro (175 to 198 s), keeps moving from one frame of the
// scene to the next (30 a second): the mean absolute change of the grey level between
// consecutive frames within a shot (the frames across a cut left out) stays above 0.8.
TEST_F(SceneRun, TheClimaxMovesFromFrameToFrame) {
    std::vector<float> cuts;
    for (int i = 0; i < state.scene.objectCount; ++i) {
        if (state.scene.objects[i].type != kObjectCamera) continue;
        const Envelope& x = state.scene.objects[i].channels[kPositionX];
        for (int k = 0; k + 1 < x.keyCount; ++k)
            if (x.keys[k + 1].time - x.keys[k].time < 1.5f / 30.0f) cuts.push_back(x.keys[k + 1].time);
    }
    const int first = 175 * 30, last = 198 * 30;
    double sum = 0.0;
    int pairs = 0;
    std::vector<float> previous = greyOf(content::sceneAt(&state, static_cast<float>(first) / 30.0f));
    for (int f = first + 1; f <= last; ++f) {
        const float t0 = static_cast<float>(f - 1) / 30.0f, t1 = static_cast<float>(f) / 30.0f;
        std::vector<float> current = greyOf(content::sceneAt(&state, t1));
        bool acrossCut = false;
        for (float c : cuts) acrossCut = acrossCut || (c > t0 - 1.5f / 30.0f && c <= t1 + 1e-4f);
        if (!acrossCut) {
            sum += meanAbsoluteChange(previous, current);
            ++pairs;
        }
        previous = std::move(current);
    }
    ASSERT_GT(pairs, 600);
    const double change = sum / pairs;
    std::printf("frame-to-frame change 175 to 198 s: %.2f over %d pairs of frames\n", change, pairs);
    EXPECT_GT(change, 0.8);
}

// Legibility: every caption line keeps a contrast ratio of 3:1 against the picture behind its
// glyphs on every frame (60 a second) while it is at least half visible; the glyphs are white at
// 75 % over the picture, and the ratio compares the mean relative luminances under them.
TEST_F(SceneRun, EveryCaptionStandsOutFromThePictureBehindItOnEveryFrame) {
    const Caption* table = captionTable();
    const int w = content::kPictureWidth, h = content::kPictureHeight;
    double worst[captionCount];
    float worstAt[captionCount];
    for (int i = 0; i < captionCount; ++i) {
        worst[i] = 1e9;
        worstAt[i] = table[i].start;
    }
    // The column where a line starts, in picture pixels.
    auto left = [&](const Caption& c) { return c.kind == CaptionKind::row ? 0 : static_cast<int>(c.column / 72.0 * w); };
    for (int frame = 9 * 60; frame < 155 * 60; ++frame) {
        const float t = static_cast<float>(frame) / 60.0f;
        std::vector<int> lines;
        for (int i = 0; i < captionCount; ++i)
            if (t >= table[i].start + 0.5f && t <= table[i].end - 0.5f) lines.push_back(i);
        if (lines.empty()) continue;
        const content::Picture scene = content::sceneAt(&state, t);
        const content::Picture shown = content::frameAt(&state, t);
        for (int i : lines) {
            const Caption& c = table[i];
            // The glyphs stand on the baseline at normalised y 1 - (row + 1) / 9; the band covers
            // ascenders, descenders and the Polish accents. A line on the same row further right
            // ends this one's span.
            const int baseline = h - 1 - static_cast<int>((1.0 - (c.row + 1) / 9.0 + 1.0) * 0.5 * h);
            const int y0 = std::max(0, baseline - 16), y1 = std::min(h - 1, baseline + 5);
            const int x0 = left(c);
            int x1 = w - 1;
            for (int k = 0; k < captionCount; ++k) {
                const Caption& o = table[k];
                if (k != i && o.row == c.row && t >= o.start && t < o.end && left(o) > x0) x1 = std::min(x1, left(o) - 1);
            }
            double glyph = 0.0, behind = 0.0;
            int n = 0;
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) {
                    const std::size_t p = (static_cast<std::size_t>(y) * w + x) * 3;
                    if (std::memcmp(&scene.rgb[p], &shown.rgb[p], 3) == 0) continue;
                    const double r = scene.rgb[p], g = scene.rgb[p + 1], b = scene.rgb[p + 2];
                    behind += content::relativeLuminance(r, g, b);
                    glyph += content::relativeLuminance(191.25 + 0.25 * r, 191.25 + 0.25 * g, 191.25 + 0.25 * b);
                    ++n;
                }
            if (n == 0) {
                ADD_FAILURE() << "entry " << i + 1 << " shows nothing at " << t << " s";
                continue;
            }
            const double ratio = (glyph / n + 0.05) / (behind / n + 0.05);
            if (ratio < worst[i]) {
                worst[i] = ratio;
                worstAt[i] = t;
            }
        }
    }
    for (int i = 0; i < captionCount; ++i) {
        std::printf("caption %2d: contrast %4.2f:1, lowest at %.3f s\n", i + 1, worst[i], worstAt[i]);
        EXPECT_GE(worst[i], 3.0) << "entry " << i + 1 << " at " << worstAt[i] << " s";
    }
}

// Winding on rendered frames: with front faces culled the render shows the outsides, which lie
// in front of the insides that the opposite culling shows. Wrongly wound polygons would put the
// far insides on screen.
TEST_F(SceneRun, CulledFrontFacesLeaveTheOutsidesOnScreen) {
    const int w = content::kPictureWidth, h = content::kPictureHeight;
    auto depths = [&](float t, GLenum front) {
        glFrontFace(front);
        content::sceneAt(&state, t);
        glFrontFace(GL_CCW);
        std::vector<float> depth(static_cast<std::size_t>(w) * h);
        glReadPixels(0, pictureAreaY, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        return depth;
    };
    for (float t : {16.0f, 76.0f, 105.0f, 172.0f, 182.0f}) {
        const std::vector<float> shown = depths(t, GL_CCW);
        const std::vector<float> opposite = depths(t, GL_CW);
        int nearer = 0, farther = 0;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (shown[i] >= 1.0f || opposite[i] >= 1.0f) continue;
            if (shown[i] < opposite[i] - 1e-6f) ++nearer;
            if (shown[i] > opposite[i] + 1e-6f) ++farther;
        }
        EXPECT_GT(nearer, 2000) << t;
        EXPECT_LT(farther * 50, nearer) << t;
    }
}

// Caption glyphs are depth-tested at the depth of their raster position (the middle of the depth
// range): scene geometry nearer than that would cut holes into a line. Wherever a caption is on
// screen the shot keeps its rows clear of near geometry.
TEST_F(SceneRun, NothingComesBetweenTheCaptionsAndTheViewer) {
    const Caption* table = captionTable();
    const int w = content::kPictureWidth, h = content::kPictureHeight;
    std::vector<float> depth(static_cast<std::size_t>(w) * h);
    for (int i = 0; i < 42; ++i) {
        const Caption& c = table[i];
        const int baseline = static_cast<int>((1.0 - (c.row + 1) / 9.0 + 1.0) * 0.5 * h);
        const int x0 = c.kind == CaptionKind::row ? 0 : static_cast<int>((c.column / 36.0) * 0.5 * w);
        const int x1 = std::min(w - 1, x0 + 7 * static_cast<int>(std::strlen(c.text)));
        for (float t = c.start; t < c.end; t += 0.25f) {
            content::sceneAt(&state, t);
            glReadPixels(0, pictureAreaY, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
            int covered = 0;
            for (int y = std::max(0, baseline - 4); y <= std::min(h - 1, baseline + 13); ++y)
                for (int x = x0; x <= x1; ++x) covered += depth[static_cast<std::size_t>(y) * w + x] < 0.5f ? 1 : 0;
            EXPECT_EQ(covered, 0) << "entry " << i + 1 << " at " << t << " s";
        }
    }
}

}  // namespace
}  // namespace vandrix
