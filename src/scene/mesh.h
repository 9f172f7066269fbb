// Mesh entries of a scene image, polygon normals and mesh teardown.
//
// A mesh entry holds its name, the polygon, point and surface counts (int16), the transparent
// and spare bytes, its surface entries (each with its polygon entries) and then its points.
#pragma once

#include "scene/scene.h"
#include "scene/stream.h"

namespace vandrix {

// Reads one mesh entry and computes its normals.
Mesh readMesh(SceneStream& stream);
void readSurface(SceneStream& stream, Surface& surface);
void readPolygon(SceneStream& stream, MeshPolygon& polygon);

// Fills every polygon's normal: the normalised (P1 - P0) x (P2 - P0) of its first three points.
// Collinear points give (0, 0, 0); so do polygons with fewer than three vertices or with an
// index outside the mesh's points. A null mesh is ignored.
void computeNormals(Mesh* mesh);

// Release what a mesh or a surface owns and set its counts to 0; a null argument is ignored.
void freeMesh(Mesh* mesh);
void freeSurface(Surface* surface);

}  // namespace vandrix
