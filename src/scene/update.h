// Bringing the scene to one moment of its timeline.
#pragma once

#include "scene/scene.h"

namespace vandrix {

// Evaluates every object's channels at time (seconds), builds its matrix under its parents and
// its target, turns camera objects into view matrices, applies the active camera's view to every
// other object, animates the active camera's zoom and copies the matrices into the bound camera,
// light and group slot records. Nothing carries over from earlier calls. A null scene does
// nothing. When activeCamera names no camera object the view is the identity.
void updateScene(Scene* scene, float time);

// H(pitch, heading, bank) = Ry(heading) · Rx(pitch) · Rz(bank), built through quaternions.
Mat4 rotationMatrix(float pitch, float heading, float bank);

}  // namespace vandrix
