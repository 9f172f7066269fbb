// The records of a loaded scene: cameras, lights, group slots, meshes and the objects that place
// and animate them.
//
// Every record owns the arrays it points to. Arrays are allocated with newRecords (the global
// array allocation operator) and released by the free operations (freeScene, freeMesh, ...);
// code that builds records by hand, such as the scene authoring tool, allocates them the same
// way. A count of 0 or less means no array.
#pragma once

#include <cstddef>
#include <cstdint>

#include "math/math.h"

namespace vandrix {

// Length of a name field: a NUL-terminated string of 8-bit characters; the bytes after the first
// NUL carry no meaning but are kept, so an image reads and writes back byte for byte.
constexpr int kNameLength = 20;

// Number of animation channels of an object, and their order.
constexpr int kChannelCount = 9;
enum ChannelIndex : int {
    kPitch = 0,     // rotation about x, radians
    kHeading = 1,   // rotation about y, radians
    kBank = 2,      // rotation about z, radians
    kScaleX = 3,
    kScaleY = 4,
    kScaleZ = 5,
    kPositionX = 6,
    kPositionY = 7,
    kPositionZ = 8,
};

// Object types.
constexpr std::uint8_t kObjectCamera = 1;
constexpr std::uint8_t kObjectLight = 2;
constexpr std::uint8_t kObjectGroup = 3;
constexpr std::uint8_t kObjectMesh = 4;

// Camera types.
constexpr std::uint8_t kCameraFixedZoom = 1;
constexpr std::uint8_t kCameraAnimatedZoom = 2;

// Light types.
constexpr std::uint8_t kLightDirectional = 1;
constexpr std::uint8_t kLightPoint = 2;

// Envelope behaviours after the last key; any other value repeats.
constexpr std::uint8_t kBehaviourFirstValue = 1;
constexpr std::uint8_t kBehaviourHold = 2;
constexpr std::uint8_t kBehaviourRepeat = 0;

// Key shapes: the segment ending at a key of shape 2 is a spline, any other shape is linear.
constexpr std::uint8_t kShapeLinear = 1;
constexpr std::uint8_t kShapeSpline = 2;

struct EnvelopeKey {
    std::uint8_t shape = 0;
    float time = 0.0f;  // seconds
    float value = 0.0f;
    float tension = 0.0f;
    float continuity = 0.0f;
    float bias = 0.0f;
};

struct Envelope {
    std::uint8_t behaviour = 0;
    std::int32_t keyCount = 0;
    EnvelopeKey* keys = nullptr;  // keyCount keys in ascending time
};

struct Camera {
    std::uint8_t type = 0;  // 1 fixed zoom, 2 animated zoom
    float zoom = 0.0f;      // vertical scale of the projection
    Envelope zoomEnvelope;  // read, evaluated and released only for type 2
    Mat4 matrix;            // the camera object's view matrix, copied in at every update
};

struct Light {
    std::uint8_t type = 0;  // 1 directional, 2 point
    float color[4] = {};    // diffuse RGBA
    Mat4 matrix;            // the light object's eye-space matrix, copied in at every update
};

struct GroupSlot {
    Mat4 matrix;
};

struct MeshPolygon {
    std::int16_t vertexCount = 0;
    std::int16_t* indices = nullptr;  // 0-based point indices in drawing order
    Vec3 normal;                      // computed at load
};

struct Surface {
    char name[kNameLength] = {};
    std::int16_t polygonCount = 0;
    std::uint8_t transparent = 0;  // non-zero: drawn blended, without depth writes or culling
    std::uint8_t spare = 0;
    float diffuse[4] = {};         // RGBA; alpha is the opacity when blended
    float emission[4] = {};        // RGBA
    MeshPolygon* polygons = nullptr;
};

struct Mesh {
    char name[kNameLength] = {};
    std::int16_t polygonCount = 0;  // polygons of all surfaces together, as in the image
    std::int16_t pointCount = 0;
    std::int16_t surfaceCount = 0;
    std::uint8_t transparent = 0;   // non-zero: drawn in the second, transparent pass
    std::uint8_t spare = 0;
    Mat4 matrix;                    // matrix of the object being drawn, set just before each draw
    Surface* surfaces = nullptr;
    Vec3* points = nullptr;
};

struct SceneObject {
    std::uint8_t type = 0;          // kObjectCamera, kObjectLight, kObjectGroup, kObjectMesh, other
    std::int32_t depth = 0;         // number of ancestors
    std::int32_t recordIndex = 0;   // 1-based camera, light or group slot number for types 1 to 3
    std::int32_t parentIndex = 0;   // 1-based object number of the parent, 0 for none
    std::int32_t targetIndex = 0;   // 1-based object number of the look-at target, 0 for none
    std::int32_t chainNext = 0;     // 1-based: the object chained under its parent after this one
    char name[kNameLength] = {};    // for type 4, the name of the mesh shown
    Envelope channels[kChannelCount];
    float values[kChannelCount] = {};  // the channels' values at the current time
    Vec3 pivot;
    Vec3 pivotRotation;             // fixed rotation angles about x, y and z, radians
    Mat4 matrix;
    void* bound = nullptr;          // the Camera, Light, GroupSlot or Mesh driven; see below
    SceneObject* target = nullptr;
    SceneObject* parent = nullptr;
};

// A window of the timeline's frames (F = fps x time) in which the opaque pass draws an object:
// from <= F < until, with an infinity for an open end. An object with no window is always drawn;
// one with several is drawn in each of them. The windows are not part of the scene image: the
// scene script gives them, and they travel beside the image (scene/windows.h).
struct ObjectWindow {
    std::int32_t object = 0;  // 0-based index in the object array
    double from = 0.0;
    double until = 0.0;
};

struct Scene {
    std::int32_t fps = 0;
    std::int32_t activeCamera = 0;  // 1-based
    std::int32_t cameraCount = 0;
    std::int32_t lightCount = 0;
    std::int32_t groupCount = 0;
    std::int32_t meshCount = 0;
    std::int32_t objectCount = 0;
    std::int32_t depthLevels = 0;   // 1 + the greatest object depth once linked
    // 1-based: the first object that has a parent, in the order the update chains them (by depth,
    // then array order), each leading to the next through chainNext; 0 for none. Set by linking.
    std::int32_t chainFirst = 0;
    float ambient[4] = {};
    Camera* cameras = nullptr;
    Light* lights = nullptr;
    GroupSlot* groups = nullptr;
    Mesh* meshes = nullptr;
    SceneObject* objects = nullptr;
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
    float fogStart = 0.0f;
    float fogEnd = 0.0f;
    float background[4] = {};
    float fogColor[4] = {};
    std::int32_t windowCount = 0;
    ObjectWindow* windows = nullptr;
};

// The record an object drives, or null when the object is of another type or is not bound.
inline Camera* boundCamera(const SceneObject& object) {
    return object.type == kObjectCamera ? static_cast<Camera*>(object.bound) : nullptr;
}
inline Light* boundLight(const SceneObject& object) {
    return object.type == kObjectLight ? static_cast<Light*>(object.bound) : nullptr;
}
inline GroupSlot* boundGroup(const SceneObject& object) {
    return object.type == kObjectGroup ? static_cast<GroupSlot*>(object.bound) : nullptr;
}
inline Mesh* boundMesh(const SceneObject& object) {
    return object.type == kObjectMesh ? static_cast<Mesh*>(object.bound) : nullptr;
}

// An array of count value-initialised records, or null for a count of 0 or less.
template <typename T>
T* newRecords(std::int32_t count) {
    return count > 0 ? new T[static_cast<std::size_t>(count)]() : nullptr;
}

// Releases an array made by newRecords.
template <typename T>
void deleteRecords(T* records) {
    delete[] records;
}

}  // namespace vandrix
