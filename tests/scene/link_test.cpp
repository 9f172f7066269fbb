/*
 * Checks that linkScene turns the 1-based parent, record and target numbers of scene objects into
 * pointers and depths, and that the free functions release what a scene owns and zero its counts.
 * Each test builds a Scene in memory through LinkFixture, calls linkScene, then compares each
 * object's parent, bound, target and depth fields and the scene's depthLevels with worked values.
 * The cycle tests expect the link that closes a cycle to be dropped while the other links stay, so
 * every depth remains its parent's depth plus one. The FreeScene tests call each release function
 * twice and once on null, so a second call must find nothing left to release.
 */
#include "scene/link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "scene/writer.h"

namespace vandrix {
namespace {

// A scene with the given objects (type and 1-based parent number), one camera, light and group
// slot each, and meshes of the given names.
struct LinkFixture {
    Scene scene;
    // Every object gets record number 1, so cameras, lights and groups bind to the single record
    // of their kind, while the mesh test expects mesh objects to be bound by name.
    LinkFixture(const std::vector<std::pair<std::uint8_t, std::int32_t>>& objects,
                const std::vector<const char*>& meshNames = {}) {
        scene.cameraCount = scene.lightCount = scene.groupCount = 1;
        scene.cameras = newRecords<Camera>(1);
        scene.lights = newRecords<Light>(1);
        scene.groups = newRecords<GroupSlot>(1);
        scene.meshCount = static_cast<std::int32_t>(meshNames.size());
        scene.meshes = newRecords<Mesh>(scene.meshCount);
        for (std::size_t i = 0; i < meshNames.size(); ++i) setName(scene.meshes[i].name, meshNames[i]);
        scene.objectCount = static_cast<std::int32_t>(objects.size());
        scene.objects = newRecords<SceneObject>(scene.objectCount);
        for (std::size_t i = 0; i < objects.size(); ++i) {
            scene.objects[i].type = objects[i].first;
            // Record numbers are 1-based: 1 names the first and only camera, light or group slot.
            scene.objects[i].recordIndex = 1;
            scene.objects[i].parentIndex = objects[i].second;
        }
    }
    // Some tests free the scene themselves before this runs, so the destructor relies on a
    // repeated free releasing nothing.
    ~LinkFixture() { freeScene(&scene); }
    SceneObject& object(int i) { return scene.objects[i]; }
};

TEST(LinkScene, ChainOfThreeGivesDepthsWhateverTheOrder) {
    // Every order of a chain a <- b <- c (c is the root).
    std::array<int, 3> order = {0, 1, 2};
    // Starting from the sorted order, next_permutation visits all six orders, so parents are tried
    // before, after and between their children in the array.
    do {
        // position[k] is the array slot of chain member k (0 = deepest, 2 = root).
        std::vector<std::pair<std::uint8_t, std::int32_t>> objects(3);
        for (int k = 0; k < 3; ++k) {
            // order[k + 1] is the 0-based slot of the next member up, and + 1 makes it the 1-based
            // parent number; the root (k = 2) gets 0. For order {2, 0, 1}, member 0 in slot 2 gets
            // parent 1, member 1 in slot 0 gets parent 2, and member 2 in slot 1 gets 0.
            const std::int32_t parent = k < 2 ? order[k + 1] + 1 : 0;
            objects[order[k]] = {kObjectGroup, parent};
        }
        LinkFixture f(objects);
        linkScene(&f.scene);
        SCOPED_TRACE(::testing::Message() << order[0] << order[1] << order[2]);
        EXPECT_EQ(f.object(order[0]).depth, 2);
        EXPECT_EQ(f.object(order[1]).depth, 1);
        EXPECT_EQ(f.object(order[2]).depth, 0);
        EXPECT_EQ(f.object(order[0]).parent, &f.object(order[1]));
        EXPECT_EQ(f.object(order[2]).parent, nullptr);
        // depthLevels counts levels, one more than the greatest depth, here 2 + 1.
        EXPECT_EQ(f.scene.depthLevels, 3);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(LinkScene, NoParentsAndNoObjects) {
    LinkFixture f({{kObjectMesh, 0}, {kObjectGroup, 0}});
    linkScene(&f.scene);
    // With no parents, and below with no objects at all, depthLevels is still 1.
    EXPECT_EQ(f.scene.depthLevels, 1);
    EXPECT_EQ(f.object(0).depth, 0);
    EXPECT_EQ(f.object(1).depth, 0);

    LinkFixture empty({});
    linkScene(&empty.scene);
    EXPECT_EQ(empty.scene.depthLevels, 1);
    // A null scene must be accepted without a crash.
    linkScene(nullptr);
}

TEST(LinkScene, BindsRecordsAndMeshesByName) {
    LinkFixture f({{kObjectCamera, 0}, {kObjectLight, 0}, {kObjectGroup, 0}, {kObjectMesh, 0}, {kObjectMesh, 0},
                   {kObjectMesh, 0}, {7, 0}},
                  {"box", "wheel", "box"});
    setName(f.object(3).name, "box");
    setName(f.object(4).name, "box");
    f.object(4).name[10] = 'x';  // bytes after the NUL play no part
    setName(f.object(5).name, "Box");
    setName(f.object(6).name, "wheel");
    // Target numbers are 1-based as well: 4 names object index 3, the first "box" mesh object.
    f.object(2).targetIndex = 4;
    linkScene(&f.scene);
    EXPECT_EQ(f.object(0).bound, &f.scene.cameras[0]);
    EXPECT_EQ(f.object(1).bound, &f.scene.lights[0]);
    EXPECT_EQ(f.object(2).bound, &f.scene.groups[0]);
    EXPECT_EQ(f.object(3).bound, &f.scene.meshes[2]);  // the last mesh of that name wins
    EXPECT_EQ(f.object(4).bound, &f.scene.meshes[2]);
    EXPECT_EQ(f.object(5).bound, nullptr);  // case-sensitive
    EXPECT_EQ(f.object(6).bound, nullptr);  // unknown type
    EXPECT_EQ(f.object(2).target, &f.object(3));
    // Object 0's targetIndex was never set, so it gets no target.
    EXPECT_EQ(f.object(0).target, nullptr);
    // The typed accessors read bound back; asking a mesh object for a camera gives null.
    EXPECT_EQ(boundMesh(f.object(3)), &f.scene.meshes[2]);
    EXPECT_EQ(boundCamera(f.object(3)), nullptr);
}

TEST(LinkScene, OutOfRangeNumbersLinkNothing) {
    // Parent 4 and -1 fall outside 1..3, record 2 exceeds the one camera, records 0 and -5 are
    // below 1, and target 4 exceeds three objects: each must be ignored rather than followed.
    LinkFixture f({{kObjectCamera, 4}, {kObjectLight, -1}, {kObjectGroup, 0}});
    f.object(0).recordIndex = 2;
    f.object(1).recordIndex = 0;
    f.object(2).recordIndex = -5;
    f.object(2).targetIndex = 4;
    linkScene(&f.scene);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.object(i).bound, nullptr) << i;
        EXPECT_EQ(f.object(i).parent, nullptr) << i;
        EXPECT_EQ(f.object(i).depth, 0) << i;
    }
    EXPECT_EQ(f.object(2).target, nullptr);
}

TEST(LinkScene, ParentCycleEndsAndLeavesAForest) {
    // 1 -> 2 -> 3 -> 1 is a cycle; 4 hangs below it; 5 -> 5 names itself.
    LinkFixture f({{kObjectGroup, 2}, {kObjectGroup, 3}, {kObjectGroup, 1}, {kObjectGroup, 1}, {kObjectGroup, 5}});
    linkScene(&f.scene);
    std::int32_t greatest = 0;
    for (int i = 0; i < 5; ++i) {
        const SceneObject& o = f.object(i);
        // Which link breaks the cycle is left open here; the test checks only that each depth is
        // its parent's depth plus one.
        const std::int32_t expected = o.parent != nullptr ? o.parent->depth + 1 : 0;
        EXPECT_EQ(o.depth, expected) << i;
        greatest = std::max(greatest, o.depth);
    }
    EXPECT_EQ(f.scene.depthLevels, greatest + 1);
    // An object that names itself never becomes its own parent.
    EXPECT_EQ(f.object(4).parent, nullptr);
}

TEST(LinkScene, ACycleLosesOnlyTheLinkThatClosesIt) {
    // Parents as 1-based numbers; expected parents as 0-based indices (-1: none) and depths.
    struct Case {
        const char* name;
        std::vector<std::int32_t> parents;
        std::vector<int> expectedParents;
        std::vector<std::int32_t> depths;
    };
    // In the first case objects 2 and 3 point at each other; object 3 loses its link and becomes
    // the root, so depths run 2, 1, 0 from object 1.
    const Case cases[] = {
        // 1 -> 2 -> 3 -> 2: object 1 is not in the cycle and keeps its parent.
        {"tail into a cycle", {2, 3, 2}, {1, 2, -1}, {2, 1, 0}},
        // 1 -> 2 -> 1, and 3 hangs below 1.
        {"cycle first, tail after", {2, 1, 1}, {1, -1, 0}, {1, 0, 2}},
        // 1 -> 2 -> 3 -> 4 -> 2, 5 -> 4.
        {"longer cycle with two tails", {2, 3, 4, 2, 4}, {1, 2, 3, -1, 3}, {3, 2, 1, 0, 1}},
        {"object names itself", {0, 2, 2}, {-1, -1, 1}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::uint8_t, std::int32_t>> objects;
        for (const std::int32_t parent : c.parents) objects.emplace_back(kObjectGroup, parent);
        LinkFixture f(objects);
        linkScene(&f.scene);
        std::int32_t greatest = 0;
        for (std::size_t i = 0; i < c.parents.size(); ++i) {
            const int k = static_cast<int>(i);
            const SceneObject* expected = c.expectedParents[i] < 0 ? nullptr : &f.object(c.expectedParents[i]);
            EXPECT_EQ(f.object(k).parent, expected) << i;
            EXPECT_EQ(f.object(k).depth, c.depths[i]) << i;
            EXPECT_EQ(f.object(k).parentIndex, c.parents[i]) << i;  // the image's number is kept
            greatest = std::max(greatest, c.depths[i]);
        }
        EXPECT_EQ(f.scene.depthLevels, greatest + 1);
    }
}

TEST(FreeScene, CountsBecomeZeroAndASecondFreeReleasesNothing) {
    LinkFixture f({{kObjectCamera, 0}, {kObjectMesh, 1}}, {"box"});
    // The camera must be of the animated zoom type, because SingleRecords shows that a fixed-zoom
    // camera owns no envelope.
    f.scene.cameras[0].type = kCameraAnimatedZoom;
    f.scene.cameras[0].zoomEnvelope.keyCount = 2;
    f.scene.cameras[0].zoomEnvelope.keys = newRecords<EnvelopeKey>(2);
    f.object(1).channels[kBank].keyCount = 1;
    f.object(1).channels[kBank].keys = newRecords<EnvelopeKey>(1);
    f.scene.meshes[0].pointCount = 3;
    f.scene.meshes[0].points = newRecords<Vec3>(3);
    // Linking first means a scene with pointers already set is freed.
    linkScene(&f.scene);
    freeScene(&f.scene);
    EXPECT_EQ(f.scene.cameraCount, 0);
    EXPECT_EQ(f.scene.lightCount, 0);
    EXPECT_EQ(f.scene.groupCount, 0);
    EXPECT_EQ(f.scene.meshCount, 0);
    EXPECT_EQ(f.scene.objectCount, 0);
    freeScene(&f.scene);  // and once more by the fixture; the address sanitizer sees any double release
    freeScene(nullptr);
    EXPECT_EQ(f.scene.objectCount, 0);
}

TEST(FreeScene, SingleRecords) {
    Envelope envelope;
    envelope.keyCount = 3;
    envelope.keys = newRecords<EnvelopeKey>(3);
    freeEnvelope(&envelope);
    EXPECT_EQ(envelope.keyCount, 0);
    freeEnvelope(&envelope);
    freeEnvelope(nullptr);

    // A fixed-zoom camera owns no envelope, whatever its envelope fields hold.
    EnvelopeKey stray{};
    Camera fixed;
    fixed.type = kCameraFixedZoom;
    fixed.zoomEnvelope.keyCount = 1;
    // keys points at a local key that was never allocated, so releasing it would show up as a bad
    // free.
    fixed.zoomEnvelope.keys = &stray;
    freeCamera(&fixed);
    // A keyCount still at 1 shows that freeCamera left the envelope fields alone.
    EXPECT_EQ(fixed.zoomEnvelope.keyCount, 1);
    freeCamera(nullptr);

    SceneObject object;
    object.channels[kPositionY].keyCount = 2;
    object.channels[kPositionY].keys = newRecords<EnvelopeKey>(2);
    // freeObject releases the object's channel keys and zeroes their counts, so the second call
    // below frees nothing.
    freeObject(&object);
    EXPECT_EQ(object.channels[kPositionY].keyCount, 0);
    freeObject(&object);
    freeObject(nullptr);
}

}  // namespace
}  // namespace vandrix
