// Drawing the scene with fixed-function OpenGL, as updateScene left it.
#pragma once

#include "scene/scene.h"
#include "scene/windows.h"

namespace vandrix {

// Sets the ambient light, the fog, the first camera's projection and the lights, then draws the
// mesh objects: the opaque meshes first (each object in its windows, scene/windows.h), then the
// transparent ones, in array order. time is the value given to updateScene.
// Expects lighting, depth test, linear fog, normalisation and front-face culling on and blending
// off; leaves blending off, depth writes and culling on and every scene light disabled.
// A null scene draws nothing; a mesh object bound to no mesh is skipped.
void renderScene(Scene* scene, float time);

// Draws one mesh with the matrix stored in it: flat polygons with the negated normal, material
// per surface, transparent surfaces blended without depth writes or culling. Null draws nothing.
void drawMesh(const Mesh* mesh);

}  // namespace vandrix
