#include "scene/update.h"

#include "scene/envelope.h"

namespace vandrix {

Mat4 rotationMatrix(float pitch, float heading, float bank) {
    const Quat qz = quatFromAxisAngle(0.0f, 0.0f, 1.0f, bank);
    const Quat qx = quatFromAxisAngle(1.0f, 0.0f, 0.0f, pitch);
    const Quat qy = quatFromAxisAngle(0.0f, 1.0f, 0.0f, heading);
    return matFromQuat(quatMul(quatMul(qz, qx), qy));
}

namespace {

// The object's own transform T(position) · H(rotation) · S(scale) · H(pivot rotation) · T(-pivot),
// each factor applied after the matrix so far.
Mat4 localMatrix(const SceneObject& object, Mat4 matrix) {
    const float* v = object.values;
    const Vec3 pivot = vec3Negate(object.pivot);
    matrix = matMul(matrix, matTranslate(pivot.x, pivot.y, pivot.z));
    matrix = matMul(matrix, rotationMatrix(object.pivotRotation.x, object.pivotRotation.y, object.pivotRotation.z));
    matrix = matMul(matrix, matScale(v[kScaleX], v[kScaleY], v[kScaleZ]));
    matrix = matMul(matrix, rotationMatrix(v[kPitch], v[kHeading], v[kBank]));
    matrix = matMul(matrix, matTranslate(v[kPositionX], v[kPositionY], v[kPositionZ]));
    return matrix;
}

}  // namespace

void updateScene(Scene* scene, float time) {
    if (scene == nullptr) return;
    const std::int32_t count = scene->objectCount;
    SceneObject* objects = scene->objects;
    const float fps = static_cast<float>(scene->fps);

    // 1. Reset.
    for (std::int32_t i = 0; i < count; ++i) objects[i].matrix = matIdentity();

    // 2. Local transforms.
    for (std::int32_t i = 0; i < count; ++i) {
        SceneObject& object = objects[i];
        evaluateObjectChannels(&object, fps, time);
        object.matrix = localMatrix(object, object.matrix);
    }

    // 3. Hierarchy, level by level so that every parent is complete before its children: in the
    // order linking made, which lists the objects with a parent by depth, one pass over them.
    // A scene put together without linking (no order, yet levels) is walked level by level.
    if (scene->chainFirst != 0 || scene->depthLevels <= 1) {
        for (std::int32_t at = scene->chainFirst; at >= 1 && at <= count; at = objects[at - 1].chainNext) {
            SceneObject& object = objects[at - 1];
            object.matrix = matMul(object.matrix, object.parent->matrix);
        }
    } else {
        for (std::int32_t level = 1; level < scene->depthLevels; ++level) {
            for (std::int32_t i = 0; i < count; ++i) {
                SceneObject& object = objects[i];
                if (object.depth == level && object.parent != nullptr) {
                    object.matrix = matMul(object.matrix, object.parent->matrix);
                }
            }
        }
    }

    // 4. Targets: keep the position, face the target, up tilted by the bank about world z.
    for (std::int32_t i = 0; i < count; ++i) {
        SceneObject& object = objects[i];
        if (object.targetIndex == 0 || object.target == nullptr) continue;
        const Vec3 origin{};
        const Vec3 eye = transformPoint(origin, object.matrix);
        const Vec3 aim = transformPoint(origin, object.target->matrix);
        const Vec3 up = transformPoint(vec3Make(0.0f, 1.0f, 0.0f),
                                       matFromQuat(quatFromAxisAngle(0.0f, 0.0f, 1.0f, object.values[kBank])));
        object.matrix = matInverseAffine(matLookAt(eye, aim, up));
    }

    // 5. Camera views.
    for (std::int32_t i = 0; i < count; ++i) {
        if (objects[i].type == kObjectCamera) objects[i].matrix = matInverseAffine(objects[i].matrix);
    }

    // 6. Zoom of the active camera record; owner 5 keeps the cut rule off.
    const std::int32_t active = scene->activeCamera;
    if (active >= 1 && active <= scene->cameraCount) {
        Camera& camera = scene->cameras[active - 1];
        if (camera.type == kCameraAnimatedZoom) camera.zoom = evaluateEnvelope(&camera.zoomEnvelope, 5, fps, time);
    }

    // 7. The view: the matrix of the active camera's object, counted among camera objects.
    Mat4 view = matIdentity();
    for (std::int32_t i = 0, number = 0; i < count; ++i) {
        if (objects[i].type == kObjectCamera && ++number == active) {
            view = objects[i].matrix;
            break;
        }
    }

    // 8. Modelview.
    for (std::int32_t i = 0; i < count; ++i) {
        if (objects[i].type != kObjectCamera) objects[i].matrix = matMul(objects[i].matrix, view);
    }

    // 9. Hand-over to the bound records; mesh objects hand theirs over when drawn.
    for (std::int32_t i = 0; i < count; ++i) {
        SceneObject& object = objects[i];
        if (object.bound == nullptr) continue;
        switch (object.type) {
            case kObjectCamera: static_cast<Camera*>(object.bound)->matrix = object.matrix; break;
            case kObjectLight: static_cast<Light*>(object.bound)->matrix = object.matrix; break;
            case kObjectGroup: static_cast<GroupSlot*>(object.bound)->matrix = object.matrix; break;
            default: break;
        }
    }
}

}  // namespace vandrix
