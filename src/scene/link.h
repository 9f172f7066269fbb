// Binding objects to what they show and to each other, and releasing a scene.
#pragma once

#include "scene/scene.h"

namespace vandrix {

// Sets every object's bound, parent, target and depth and the scene's depthLevels, and the order
// in which the update chains objects under their parents (chainFirst, chainNext). Record and
// object numbers outside their arrays link nothing. Where parents run in a circle, the link that
// closes it (met first walking up from objects in array order) is cut and every other link is
// kept. A null scene is ignored.
void linkScene(Scene* scene);

// Release what the record owns and set its counts to 0, so a second call releases nothing.
// A null argument is ignored.
void freeScene(Scene* scene);
void freeCamera(Camera* camera);
void freeObject(SceneObject* object);
void freeEnvelope(Envelope* envelope);

}  // namespace vandrix
