#include "scene/link.h"

#include <cstring>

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

    // Depths: walk each chain to its root. A chain longer than the object count has a cycle; its
    // objects cannot be placed under a complete parent, so they lose their parent link.
    scene->depthLevels = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        SceneObject& object = objects[i];
        std::int32_t depth = 0;
        for (const SceneObject* p = object.parent; p != nullptr && depth <= count; p = p->parent) ++depth;
        if (depth > count) {
            object.parent = nullptr;
            depth = 0;
        }
        object.depth = depth;
    }
    // A cycle cut above may have shortened chains that ran into it; count again.
    std::int32_t greatest = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        SceneObject& object = objects[i];
        std::int32_t depth = 0;
        for (const SceneObject* p = object.parent; p != nullptr; p = p->parent) ++depth;
        object.depth = depth;
        if (depth > greatest) greatest = depth;
    }
    scene->depthLevels = greatest + 1;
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
