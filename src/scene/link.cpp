#include "scene/link.h"

#include <cstring>
#include <vector>

#include "scene/mesh.h"

namespace vandrix {

namespace {

// Compares two name fields up to the terminating NUL; a name without NUL ends after 20 bytes.
bool sameName(const char (&a)[kNameLength], const char (&b)[kNameLength]) {
    return std::strncmp(a, b, kNameLength) == 0;
}

bool inRange(std::int32_t number, std::int32_t count) { return number >= 1 && number <= count; }

void* boundRecord(const Scene& scene, const SceneObject& object) {
    switch (object.type) {
        case kObjectCamera:
            return inRange(object.recordIndex, scene.cameraCount) ? &scene.cameras[object.recordIndex - 1] : nullptr;
        case kObjectLight:
            return inRange(object.recordIndex, scene.lightCount) ? &scene.lights[object.recordIndex - 1] : nullptr;
        case kObjectGroup:
            return inRange(object.recordIndex, scene.groupCount) ? &scene.groups[object.recordIndex - 1] : nullptr;
        case kObjectMesh: {
            // Every mesh of that name is taken in turn: the last one wins.
            Mesh* match = nullptr;
            for (std::int32_t m = 0; m < scene.meshCount; ++m) {
                if (sameName(object.name, scene.meshes[m].name)) match = &scene.meshes[m];
            }
            return match;
        }
        default:
            return nullptr;
    }
}

}  // namespace

void linkScene(Scene* scene) {
    if (scene == nullptr) return;
    const std::int32_t count = scene->objectCount;
    SceneObject* objects = scene->objects;

    for (std::int32_t i = 0; i < count; ++i) objects[i].bound = boundRecord(*scene, objects[i]);

    for (std::int32_t i = 0; i < count; ++i) {
        SceneObject& object = objects[i];
        object.parent = inRange(object.parentIndex, count) ? &objects[object.parentIndex - 1] : nullptr;
        object.target = inRange(object.targetIndex, count) ? &objects[object.targetIndex - 1] : nullptr;
    }

    // Depths, each object once. The walk goes up from an object until it meets the root or an
    // object whose depth is known, then numbers the path on the way down. When it meets an object
    // of its own path the parents run in a circle: only the link that closes the circle is cut,
    // so objects that hang below the circle keep their parents.
    enum : std::uint8_t { unvisited, onPath, placed };
    std::vector<std::uint8_t> state(static_cast<std::size_t>(count > 0 ? count : 0), unvisited);
    std::vector<std::int32_t> path;
    std::int32_t greatest = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        if (state[i] != unvisited) continue;
        path.clear();
        std::int32_t depthAbove = 0;  // depth of the path's topmost object
        for (std::int32_t k = i;;) {
            state[k] = onPath;
            path.push_back(k);
            SceneObject* parent = objects[k].parent;
            if (parent == nullptr) break;
            const std::int32_t p = static_cast<std::int32_t>(parent - objects);
            if (state[p] == onPath) {
                objects[k].parent = nullptr;
                break;
            }
            if (state[p] == placed) {
                depthAbove = parent->depth + 1;
                break;
            }
            k = p;
        }
        for (std::size_t n = path.size(); n-- > 0;) {
            SceneObject& object = objects[path[n]];
            object.depth = depthAbove + static_cast<std::int32_t>(path.size() - 1 - n);
            state[path[n]] = placed;
            if (object.depth > greatest) greatest = object.depth;
        }
    }
    scene->depthLevels = greatest + 1;

    // The order in which the update chains objects under their parents, once for every frame:
    // the objects with a parent by depth (every parent before its children), in array order
    // within a depth, counted out in one pass.
    std::vector<std::int32_t> atDepth(static_cast<std::size_t>(greatest) + 2, 0);
    for (std::int32_t i = 0; i < count; ++i)
        if (objects[i].parent != nullptr) ++atDepth[static_cast<std::size_t>(objects[i].depth) + 1];
    for (std::size_t d = 1; d < atDepth.size(); ++d) atDepth[d] += atDepth[d - 1];
    std::vector<std::int32_t> order(static_cast<std::size_t>(atDepth.back()));
    for (std::int32_t i = 0; i < count; ++i)
        if (objects[i].parent != nullptr) order[static_cast<std::size_t>(atDepth[static_cast<std::size_t>(objects[i].depth)]++)] = i;
    scene->chainFirst = 0;
    for (std::size_t n = order.size(); n-- > 0;) {
        objects[order[n]].chainNext = scene->chainFirst;
        scene->chainFirst = order[n] + 1;
    }
    for (std::int32_t i = 0; i < count; ++i)
        if (objects[i].parent == nullptr) objects[i].chainNext = 0;
}

void freeEnvelope(Envelope* envelope) {
    if (envelope == nullptr) return;
    if (envelope->keyCount != 0) {
        deleteRecords(envelope->keys);
        envelope->keys = nullptr;
    }
    envelope->keyCount = 0;
}

void freeCamera(Camera* camera) {
    if (camera == nullptr) return;
    if (camera->type == kCameraAnimatedZoom) freeEnvelope(&camera->zoomEnvelope);
}

void freeObject(SceneObject* object) {
    if (object == nullptr) return;
    for (Envelope& channel : object->channels) freeEnvelope(&channel);
}

void freeScene(Scene* scene) {
    if (scene == nullptr) return;
    deleteRecords(scene->windows);
    scene->windows = nullptr;
    scene->windowCount = 0;
    for (std::int32_t i = 0; i < scene->cameraCount; ++i) freeCamera(&scene->cameras[i]);
    if (scene->cameraCount != 0) {
        deleteRecords(scene->cameras);
        scene->cameras = nullptr;
    }
    scene->cameraCount = 0;

    if (scene->lightCount != 0) {
        deleteRecords(scene->lights);
        scene->lights = nullptr;
    }
    scene->lightCount = 0;

    if (scene->groupCount != 0) {
        deleteRecords(scene->groups);
        scene->groups = nullptr;
    }
    scene->groupCount = 0;

    for (std::int32_t i = 0; i < scene->meshCount; ++i) freeMesh(&scene->meshes[i]);
    if (scene->meshCount != 0) {
        deleteRecords(scene->meshes);
        scene->meshes = nullptr;
    }
    scene->meshCount = 0;

    for (std::int32_t i = 0; i < scene->objectCount; ++i) freeObject(&scene->objects[i]);
    if (scene->objectCount != 0) {
        deleteRecords(scene->objects);
        scene->objects = nullptr;
    }
    scene->objectCount = 0;
}

}  // namespace vandrix
