/*
 * Tests updateScene, which evaluates every object's channel envelopes at a time and turns them
 * into matrices, chained down the parent hierarchy and multiplied by the active camera's view.
 * SceneFixture builds a linked scene whose objects have constant channels, and place maps a point
 * through an object's final matrix. The tests cover rotation order, pivots, parents listed after
 * their children, look-at targets, the choice of active camera and its zoom, and results that
 * depend only on the time. The last two tests run the update along the chain that linking builds
 * and again level by level with chainFirst cleared, and expect identical bits.
 */
#include "scene/update.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "scene/envelope.h"
#include "scene/link.h"
#include "scene/loader.h"
#include "scene/writer.h"

namespace vandrix {
namespace {

// pi / 2 as a float; results of rotating by it are compared with a 1e-5 tolerance.
constexpr float kHalfPi = 1.5707964f;

void expectVec(Vec3 v, double x, double y, double z, double tolerance = 1e-5) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

void expectMatNear(const Mat4& a, const Mat4& b, double tolerance) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "element " << i;
}

// Builds an envelope that owns a newly allocated key array; it is released later by freeScene or
// freeEnvelope.
Envelope keys(std::uint8_t behaviour, std::initializer_list<EnvelopeKey> list) {
    Envelope envelope;
    envelope.behaviour = behaviour;
    envelope.keyCount = static_cast<std::int32_t>(list.size());
    envelope.keys = newRecords<EnvelopeKey>(envelope.keyCount);
    int i = 0;
    for (const EnvelopeKey& key : list) envelope.keys[i++] = key;
    return envelope;
}

// A single key with hold behaviour, used as a channel that keeps this value at every time.
Envelope constant(float value) { return keys(kBehaviourHold, {EnvelopeKey{kShapeLinear, 0, value, 0, 0, 0}}); }

// A scene built in memory: object i (0-based) is described by its setup; cameras, lights and
// group slots get one record per object of that type, in order.
struct ObjectSetup {
    std::uint8_t type = kObjectMesh;
    std::int32_t parentIndex = 0;
    std::int32_t targetIndex = 0;
    // Per channel, these defaults give an object unit scale and no turn or offset, so an untouched
    // object's matrix is the identity.
    float values[kChannelCount] = {0, 0, 0, 1, 1, 1, 0, 0, 0};
    Vec3 pivot;
    Vec3 pivotRotation;
};

ObjectSetup at(float x, float y, float z, std::uint8_t type = kObjectMesh) {
    ObjectSetup setup;
    setup.type = type;
    setup.values[kPositionX] = x;
    setup.values[kPositionY] = y;
    setup.values[kPositionZ] = z;
    return setup;
}

struct SceneFixture {
    Scene scene;

    explicit SceneFixture(std::initializer_list<ObjectSetup> setups) {
        scene.fps = 30;
        scene.activeCamera = 1;
        for (const ObjectSetup& setup : setups) {
            if (setup.type == kObjectCamera) ++scene.cameraCount;
            if (setup.type == kObjectLight) ++scene.lightCount;
            if (setup.type == kObjectGroup) ++scene.groupCount;
        }
        scene.cameras = newRecords<Camera>(scene.cameraCount);
        for (std::int32_t i = 0; i < scene.cameraCount; ++i) {
            scene.cameras[i].type = kCameraFixedZoom;
            scene.cameras[i].zoom = 1.6f;
        }
        scene.lights = newRecords<Light>(scene.lightCount);
        scene.groups = newRecords<GroupSlot>(scene.groupCount);
        scene.objectCount = static_cast<std::int32_t>(setups.size());
        scene.objects = newRecords<SceneObject>(scene.objectCount);
        int i = 0;
        // Running 1-based count per type, so the n-th camera, light or group object gets record n;
        // types above kObjectGroup get 0.
        std::int32_t records[5] = {};
        for (const ObjectSetup& setup : setups) {
            SceneObject& object = scene.objects[i++];
            object.type = setup.type;
            object.recordIndex = setup.type <= kObjectGroup ? ++records[setup.type] : 0;
            object.parentIndex = setup.parentIndex;
            object.targetIndex = setup.targetIndex;
            for (int c = 0; c < kChannelCount; ++c) object.channels[c] = constant(setup.values[c]);
            object.pivot = setup.pivot;
            object.pivotRotation = setup.pivotRotation;
        }
        // Linking sets the parent pointers, depths and chain that updateScene walks, so every
        // fixture is linked before any update.
        linkScene(&scene);
    }
    ~SceneFixture() { freeScene(&scene); }
    SceneFixture(const SceneFixture&) = delete;
    SceneFixture& operator=(const SceneFixture&) = delete;

    SceneObject& object(int i) { return scene.objects[i]; }
    // Points multiply on the left, so the result is p taken through the object's full transform,
    // view included.
    Vec3 place(int i, Vec3 p) { return transformPoint(p, scene.objects[i].matrix); }
};

Vec3 v(float x, float y, float z) { return vec3Make(x, y, z); }

TEST(UpdateScene, PositionAloneUnderACameraAtMinus100) {
    // Without a camera object the view is the identity; with one at z = -100 it is T(0, 0, 100).
    SceneFixture noCamera({at(10, 20, 30)});
    updateScene(&noCamera.scene, 0.0f);
    // Tolerance 0: with no camera the matrix must equal the translation exactly.
    expectMatNear(noCamera.object(0).matrix, matTranslate(10, 20, 30), 0);

    SceneFixture f({at(0, 0, -100, kObjectCamera), at(10, 20, 30)});
    updateScene(&f.scene, 0.0f);
    // The camera object's own matrix holds the view, the inverse of its translation to z = -100.
    expectMatNear(f.object(0).matrix, matTranslate(0, 0, 100), 1e-5);
    expectMatNear(f.object(1).matrix, matTranslate(10, 20, 130), 1e-5);
    expectVec(f.place(0, v(0, 0, 0)), 0, 0, 100);
}

TEST(UpdateScene, RotationChannelOrder) {
    struct Case {
        float pitch, heading, bank;
        Vec3 point;
        Vec3 expected;
    };
    const Case cases[] = {
        {0, kHalfPi, 0, v(0, 0, 1), v(1, 0, 0)},         // heading: +z onto +x
        {0, kHalfPi, 0, v(1, 0, 0), v(0, 0, -1)},        //          +x onto -z
        {kHalfPi, kHalfPi, 0, v(0, 0, 1), v(0, -1, 0)},  // pitch acts before heading
        {0, 0, kHalfPi, v(1, 0, 0), v(0, 1, 0)},         // bank: +x onto +y
        {kHalfPi, 0, 0, v(0, 1, 0), v(0, 0, 1)},         // pitch: +y onto +z
        {kHalfPi, 0, kHalfPi, v(1, 0, 0), v(0, 0, 1)},   // bank before pitch
    };
    // In each case the point traces the order; for example, with pitch and heading both pi/2,
    // pitch first sends +z to -y, which heading leaves alone, giving (0,-1,0).
    for (const Case& c : cases) {
        ObjectSetup setup;
        setup.values[kPitch] = c.pitch;
        setup.values[kHeading] = c.heading;
        setup.values[kBank] = c.bank;
        SceneFixture f({setup});
        updateScene(&f.scene, 0.0f);
        SCOPED_TRACE(::testing::Message() << c.pitch << " " << c.heading << " " << c.bank);
        expectVec(f.place(0, c.point), c.expected.x, c.expected.y, c.expected.z);
    }
}

TEST(UpdateScene, PivotLandsOnThePosition) {
    for (float angle : {0.0f, 0.7f, -2.0f}) {
        ObjectSetup setup = at(5, 0, 0);
        setup.pivot = v(1, 0, 0);
        setup.values[kPitch] = angle;
        setup.values[kHeading] = 0.3f * angle;
        setup.values[kBank] = -angle;
        setup.values[kScaleX] = 2;
        setup.values[kScaleY] = 0.5f;
        SceneFixture f({setup});
        updateScene(&f.scene, 0.0f);
        // The pivot (1,0,0) is moved to the origin before turning and scaling, so it ends exactly
        // at the position (5,0,0) whatever the angles.
        expectVec(f.place(0, v(1, 0, 0)), 5, 0, 0);
    }
}

TEST(UpdateScene, PivotRotationActsBeforeTheScale) {
    ObjectSetup setup;
    setup.pivotRotation = v(0, kHalfPi, 0);
    setup.values[kScaleX] = 2;
    SceneFixture f({setup});
    updateScene(&f.scene, 0.0f);
    // The pivot rotation turns +z onto +x, and scaleX then doubles it to (2,0,0); with the scale
    // first, z would be untouched and the result (1,0,0).
    expectVec(f.place(0, v(0, 0, 1)), 2, 0, 0);
}

TEST(UpdateScene, HierarchyWithChildrenBeforeParents) {
    // Object 0 is the grandchild, 1 the child, 2 the root: every parent comes later.
    ObjectSetup grandchild = at(0, 0, 1);
    grandchild.parentIndex = 2;
    ObjectSetup child = at(0, 10, 0);
    child.parentIndex = 3;
    child.values[kBank] = kHalfPi;
    ObjectSetup root = at(100, 0, 0);
    root.values[kHeading] = kHalfPi;
    SceneFixture f({grandchild, child, root});
    // Three levels, although every parent is stored after its child.
    ASSERT_EQ(f.scene.depthLevels, 3);
    updateScene(&f.scene, 0.0f);
    // The root's heading turns +z onto +x and +x onto -z; the child's bank turns +x onto +y.
    expectVec(f.place(2, v(0, 0, 0)), 100, 0, 0);
    expectVec(f.place(1, v(0, 0, 0)), 100, 10, 0);
    // (0,0,1) in the child's frame is unchanged by its bank, becomes (0,10,1) after the child's
    // offset, and the root's heading sends z onto x: (1,10,0) + (100,0,0).
    expectVec(f.place(0, v(0, 0, 0)), 101, 10, 0);
    expectVec(f.place(0, v(1, 0, 0)), 101, 11, 0);
}

TEST(UpdateScene, TargetsFaceTheirTargetWithUpTiltedByTheBank) {
    ObjectSetup eye;
    eye.targetIndex = 2;
    SceneFixture f({eye, at(0, 0, 10)});
    updateScene(&f.scene, 0.0f);
    // Looking from the origin down +z with no bank gives the identity.
    expectMatNear(f.object(0).matrix, matIdentity(), 1e-6);

    eye.values[kBank] = kHalfPi;
    eye.values[kPitch] = 1.0f;  // ignored once targeted
    eye.values[kScaleX] = 3.0f;
    SceneFixture g({eye, at(0, 0, 10)});
    updateScene(&g.scene, 0.0f);
    const Mat4& m = g.object(0).matrix;
    expectVec(v(m.m[4], m.m[5], m.m[6]), -1, 0, 0, 1e-6);  // y axis
    // The x axis keeps unit length although scaleX is 3, so a targeted object drops the scale as
    // well as the pitch.
    expectVec(v(m.m[0], m.m[1], m.m[2]), 0, 1, 0, 1e-6);   // x axis
    expectVec(v(m.m[8], m.m[9], m.m[10]), 0, 0, 1, 1e-6);  // z axis
}

TEST(UpdateScene, TargetedObjectKeepsItsPositionAndAims) {
    ObjectSetup eye = at(50, 20, -30);
    eye.targetIndex = 2;
    SceneFixture f({eye, at(-10, 80, 40)});
    updateScene(&f.scene, 0.0f);
    // The origin stays on the eye's position, and the point at the eye-target distance, sqrt(60² +
    // 60² + 70²) = 110, along local +z lands on the target.
    expectVec(f.place(0, v(0, 0, 0)), 50, 20, -30, 1e-4);
    const double length = std::sqrt(60.0 * 60 + 60.0 * 60 + 70.0 * 70);
    expectVec(f.place(0, v(0, 0, static_cast<float>(length))), -10, 80, 40, 1e-3);
}

TEST(UpdateScene, ChildDoesNotTurnWithItsParentsLookAt) {
    ObjectSetup parent;
    parent.targetIndex = 3;
    ObjectSetup child = at(0, 0, 5);
    child.parentIndex = 1;
    SceneFixture f({parent, child, at(10, 0, 0)});
    updateScene(&f.scene, 0.0f);
    // The parent now faces +x, but the child was chained to the unturned parent.
    expectVec(f.place(0, v(0, 0, 1)), 1, 0, 0, 1e-6);
    expectVec(f.place(1, v(0, 0, 0)), 0, 0, 5, 1e-6);
}

TEST(UpdateScene, CameraViewIsAppliedToEveryOtherObjectAndHandedOver) {
    ObjectSetup camera = at(30, -40, -100, kObjectCamera);
    camera.values[kHeading] = 0.4f;
    camera.values[kPitch] = -0.2f;
    SceneFixture f({at(1, 2, 3), camera, at(7, 8, 9, kObjectLight), at(-5, 0, 5, kObjectGroup)});
    updateScene(&f.scene, 0.0f);

    // Points multiply on the left, so the camera's rotation acts before its translation, and the
    // view is the inverse of this world matrix.
    const Mat4 world = matMul(matMul(matTranslate(0, 0, 0), rotationMatrix(-0.2f, 0.4f, 0)), matTranslate(30, -40, -100));
    const Mat4 view = matInverseAffine(world);
    expectMatNear(f.object(1).matrix, view, 1e-5);
    expectMatNear(f.object(0).matrix, matMul(matTranslate(1, 2, 3), view), 1e-4);
    // The camera's own position lands on the eye.
    expectVec(f.place(1, v(30, -40, -100)), 0, 0, 0, 1e-4);

    // The camera, light and group records receive exact copies of their objects' matrices.
    expectMatNear(f.scene.cameras[0].matrix, f.object(1).matrix, 0);
    expectMatNear(f.scene.lights[0].matrix, f.object(2).matrix, 0);
    expectMatNear(f.scene.groups[0].matrix, f.object(3).matrix, 0);
    expectMatNear(f.object(2).matrix, matMul(matTranslate(7, 8, 9), view), 1e-4);
}

TEST(UpdateScene, ActiveCameraPicksTheCameraObjectByCount) {
    SceneFixture f({at(0, 0, -100, kObjectCamera), at(0, 0, 0), at(0, 0, -300, kObjectCamera)});
    f.scene.activeCamera = 2;
    updateScene(&f.scene, 0.0f);
    // activeCamera counts camera objects, so 2 picks the one at z = -300 and the mesh lands at
    // +300.
    expectVec(f.place(1, v(0, 0, 0)), 0, 0, 300);
    f.scene.activeCamera = 1;
    updateScene(&f.scene, 0.0f);
    expectVec(f.place(1, v(0, 0, 0)), 0, 0, 100);
}

TEST(UpdateScene, ZoomOfTheActiveCameraIsAnimatedWithoutCuts) {
    SceneFixture f({at(0, 0, 0, kObjectCamera), at(0, 0, 0, kObjectCamera)});
    for (int c = 0; c < 2; ++c) {
        f.scene.cameras[c].type = kCameraAnimatedZoom;
        f.scene.cameras[c].zoomEnvelope = keys(kBehaviourHold, {EnvelopeKey{kShapeLinear, 1, 1, 0, 0, 0},
                                                                EnvelopeKey{kShapeLinear, 1.02f, 3, 0, 0, 0}});
    }
    // 1.01 lies midway between the keys at 1 and 1.02, so a smooth zoom gives 2 there.
    updateScene(&f.scene, 1.01f);
    EXPECT_NEAR(f.scene.cameras[0].zoom, 2.0, 1e-4);  // a cut would give 3
    EXPECT_EQ(f.scene.cameras[1].zoom, 1.6f);         // not the active one
    f.scene.cameras[0].type = kCameraFixedZoom;
    f.scene.cameras[0].zoom = 0.5f;
    // A fixed-zoom camera keeps its zoom field as set.
    updateScene(&f.scene, 1.015f);
    EXPECT_EQ(f.scene.cameras[0].zoom, 0.5f);
    f.scene.cameras[0].type = kCameraAnimatedZoom;  // so that freeScene releases the envelope
}

TEST(UpdateScene, ResultsDependOnlyOnTheTime) {
    ObjectSetup spinning = at(3, 4, 5);
    ObjectSetup camera = at(0, 0, -100, kObjectCamera);
    SceneFixture f({camera, spinning});
    // The constant heading envelope is released before it is replaced, so its keys are not lost.
    freeEnvelope(&f.object(1).channels[kHeading]);
    f.object(1).channels[kHeading] =
        keys(kBehaviourRepeat, {EnvelopeKey{kShapeSpline, 0, 0, 0, 0, 0}, EnvelopeKey{kShapeSpline, 10, 6, 0, 0, 0}});
    // 210 s is well past the 10 s repeat period; the updates at 3 s and at 210 s again must give
    // the first result bit for bit, so no state carries between calls.
    updateScene(&f.scene, 210.0f);
    const Mat4 first = f.object(1).matrix;
    updateScene(&f.scene, 3.0f);
    EXPECT_NE(std::memcmp(&first, &f.object(1).matrix, sizeof first), 0);
    updateScene(&f.scene, 210.0f);
    updateScene(&f.scene, 210.0f);
    EXPECT_EQ(std::memcmp(&first, &f.object(1).matrix, sizeof first), 0);
}

TEST(UpdateScene, NullSceneAndSceneWithoutObjects) {
    updateScene(nullptr, 1.0f);
    Scene empty;
    // Linking and updating a scene with no objects must work and leave depthLevels at 1.
    linkScene(&empty);
    updateScene(&empty, 1.0f);
    EXPECT_EQ(empty.depthLevels, 1);
}

// Compares bits rather than values, so even differing zero signs count as a difference.
bool sameBits(const Mat4& a, const Mat4& b) { return std::memcmp(a.m, b.m, sizeof a.m) == 0; }

// Every matrix the update writes, for comparing two updates.
std::vector<Mat4> matricesOf(const Scene& scene) {
    std::vector<Mat4> all;
    for (std::int32_t i = 0; i < scene.objectCount; ++i) all.push_back(scene.objects[i].matrix);
    for (std::int32_t i = 0; i < scene.cameraCount; ++i) all.push_back(scene.cameras[i].matrix);
    for (std::int32_t i = 0; i < scene.lightCount; ++i) all.push_back(scene.lights[i].matrix);
    for (std::int32_t i = 0; i < scene.groupCount; ++i) all.push_back(scene.groups[i].matrix);
    return all;
}

// The update in the order linking made against the same update walked level by level (as a
// scene put together without linking is), at `times`: the very same bits.
void expectChainedAsLevelByLevel(Scene* scene, std::initializer_list<float> times) {
    // chainFirst is the 1-based number of the first chained object, and 0 means no chain.
    const std::int32_t first = scene->chainFirst;
    ASSERT_NE(first, 0);
    for (const float t : times) {
        // Restored each time, because the level-by-level pass below clears it.
        scene->chainFirst = first;
        updateScene(scene, t);
        const std::vector<Mat4> chained = matricesOf(*scene);
        // With chainFirst at 0, updateScene walks the objects level by level.
        scene->chainFirst = 0;
        updateScene(scene, t);
        const std::vector<Mat4> levels = matricesOf(*scene);
        ASSERT_EQ(chained.size(), levels.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < chained.size(); ++i) differing += sameBits(chained[i], levels[i]) ? 0 : 1;
        EXPECT_EQ(differing, 0u) << "at " << t << " s";
    }
    // Left as linking made it, for freeScene and for any later update.
    scene->chainFirst = first;
}

// Linking orders the objects with a parent once: each exactly once, by depth, in array order
// within a depth. The demo's scene updates in that order to the same bits as level by level.
TEST(UpdateScene, TheDemoSceneChainsInTheLinkedOrderToTheSameBits) {
    // Reads the demo scene file by a path relative to the working directory.
    Scene scene = loadScene("test.dmp");
    ASSERT_GT(scene.depthLevels, 1);
    std::vector<std::int32_t> order;
    // The size bound ends the walk if chainNext ever loops, so the test fails rather than hangs.
    for (std::int32_t at = scene.chainFirst; at != 0 && order.size() <= std::size_t(scene.objectCount);
         at = scene.objects[at - 1].chainNext)
        order.push_back(at - 1);
    std::vector<std::int32_t> expected;
    // Level 0 objects have no parent and are not chained, so the expected order starts at level 1,
    // in array order within each level.
    for (std::int32_t level = 1; level < scene.depthLevels; ++level)
        for (std::int32_t i = 0; i < scene.objectCount; ++i)
            if (scene.objects[i].depth == level && scene.objects[i].parent != nullptr) expected.push_back(i);
    EXPECT_EQ(order, expected);
    expectChainedAsLevelByLevel(&scene, {0.0f, 12.5f, 41.3f, 95.0f, 150.25f, 199.9f, 210.0f});
    freeScene(&scene);
}

// A chain of 3000 groups, each the parent of the one before it (parents after their children in
// the array), with turns and scales on every link, and meshes hanging off it: chained in the
// linked order it gives the bits of the level-by-level walk.
TEST(UpdateScene, ADeepChainChainsInTheLinkedOrderToTheSameBits) {
    constexpr std::int32_t kChain = 3000;
    Scene scene;
    scene.fps = 30;
    scene.activeCamera = 1;
    scene.cameraCount = 1;
    scene.cameras = newRecords<Camera>(1);
    scene.groupCount = kChain;
    scene.groups = newRecords<GroupSlot>(kChain);
    // One camera, 3000 chained groups and 100 meshes.
    scene.objectCount = 1 + kChain + 100;
    scene.objects = newRecords<SceneObject>(scene.objectCount);
    SceneObject& camera = scene.objects[0];
    camera.type = kObjectCamera;
    camera.recordIndex = 1;
    for (int c = 0; c < kChannelCount; ++c) {
        camera.channels[c] = c == kPositionZ ? keys(kBehaviourHold, {{kShapeLinear, 0.0f, -100.0f, 0, 0, 0},
                                                                     {kShapeLinear, 10.0f, -50.0f, 0, 0, 0}})
                                             : constant(c >= kScaleX && c <= kScaleZ ? 1.0f : 0.0f);
    }
    for (std::int32_t i = 1; i < scene.objectCount; ++i) {
        SceneObject& object = scene.objects[i];
        const bool group = i <= kChain;
        object.type = group ? kObjectGroup : kObjectMesh;
        object.recordIndex = group ? i : 0;
        // Group i (1..2999) gets parent number i + 2, which is the group at index i + 1; group
        // 3000 is the root. A mesh gets a group by number 2 + (i * 37) % 3000; for example, i =
        // 3001 gives 37 and parent number 39.
        object.parentIndex = group ? (i < kChain ? i + 2 : 0) : 1 + 1 + (i * 37) % kChain;
        // Turns from 0 to 0.016 rad that vary with i, so no two neighbouring links carry the same
        // rotation.
        const float turn = 0.001f * static_cast<float>(i % 17);
        object.channels[kPitch] = keys(kBehaviourRepeat, {{kShapeLinear, 0.0f, 0.0f, 0, 0, 0}, {kShapeSpline, 3.0f, turn, 0, 0, 0}});
        object.channels[kHeading] = constant(turn * 0.5f);
        object.channels[kBank] = constant(-turn);
        for (int c = kScaleX; c <= kScaleZ; ++c) object.channels[c] = constant(1.0f + 0.0001f * static_cast<float>(i % 5));
        object.channels[kPositionX] = constant(0.25f);
        object.channels[kPositionY] = keys(kBehaviourHold, {{kShapeLinear, 0.0f, 0.0f, 0, 0, 0}, {kShapeLinear, 5.0f, 0.5f, 0, 0, 0}});
        object.channels[kPositionZ] = constant(0.1f);
        object.pivot = v(0.01f * static_cast<float>(i % 3), 0.0f, 0.0f);
    }
    linkScene(&scene);
    // Group 1 sits 2999 links below the root, so there are at least 3000 levels.
    ASSERT_GE(scene.depthLevels, kChain);
    expectChainedAsLevelByLevel(&scene, {0.0f, 1.7f, 4.0f});
    freeScene(&scene);
}

}  // namespace
}  // namespace vandrix
