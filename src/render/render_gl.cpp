// The scene render: fixed-function lighting and fog, two passes of immediate-mode polygons.
#include "render/render_gl.h"

#include "platform/gl.h"

namespace vandrix {

namespace {

// Copies the object's matrix into its mesh before drawing, since drawMesh reads the matrix from
// the mesh; a mesh shared by several objects keeps the matrix of the last one drawn.
void drawMeshObject(SceneObject& object) {
    Mesh* mesh = boundMesh(object);
    if (mesh == nullptr) return;
    mesh->matrix = object.matrix;
    drawMesh(mesh);
}

}  // namespace

void drawMesh(const Mesh* mesh) {
    if (mesh == nullptr) return;
    // White ambient reflectance, so the scene's ambient light reaches each surface unscaled.
    static const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    glMatrixMode(GL_MODELVIEW);
    // Loads rather than multiplies, so whatever was left on the modelview stack does not move the
    // mesh.
    glLoadMatrixf(mesh->matrix.m);
    for (int s = 0; s < mesh->surfaceCount; ++s) {
        const Surface& surface = mesh->surfaces[s];
        // Transparent surfaces blend with depth writes and culling off; the block after the
        // polygons turns them back, leaving culling on as render_gl.h expects it.
        if (surface.transparent != 0) {
            glDepthMask(GL_FALSE);
            glDisable(GL_CULL_FACE);
            glEnable(GL_BLEND);
        }
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, surface.diffuse);
        glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, surface.emission);
        glShadeModel(GL_FLAT);
        for (int p = 0; p < surface.polygonCount; ++p) {
            const MeshPolygon& polygon = surface.polygons[p];
            // The stored normal is negated, the same negation the shader renderer bakes into its
            // vertex buffer.
            glNormal3f(-polygon.normal.x, -polygon.normal.y, -polygon.normal.z);
            glBegin(GL_POLYGON);
            for (int v = 0; v < polygon.vertexCount; ++v) {
                const Vec3& point = mesh->points[polygon.indices[v]];
                glVertex3f(point.x, point.y, point.z);
            }
            glEnd();
        }
        if (surface.transparent != 0) {
            glDisable(GL_BLEND);
            glDepthMask(GL_TRUE);
            glEnable(GL_CULL_FACE);
        }
    }
}

void renderScene(Scene* scene, float time) {
    if (scene == nullptr) return;
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, scene->ambient);
    glFogfv(GL_FOG_COLOR, scene->fogColor);
    glFogf(GL_FOG_START, scene->fogStart);
    glFogf(GL_FOG_END, scene->fogEnd);
    scene->activeCamera = 1;

    if (scene->cameraCount != 0) {
        // Only the first camera's zoom is used; with no camera the projection matrix is left as it
        // was.
        const Mat4 projection = matPerspective(scene->nearPlane, scene->farPlane, scene->cameras[0].zoom);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(projection.m);
    }

    static const GLfloat noAmbient[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < scene->lightCount; ++i) {
        const GLenum light = static_cast<GLenum>(GL_LIGHT0 + i);
        const Light& l = scene->lights[i];
        glEnable(light);
        glMatrixMode(GL_MODELVIEW);
        // GL multiplies a light position by the current modelview when it is set, so the identity
        // is loaded first; otherwise the last mesh drawn would move the light.
        glLoadIdentity();
        glLightfv(light, GL_AMBIENT, noAmbient);
        glLightfv(light, GL_DIFFUSE, l.color);
        // A directional light points along its matrix's z axis: the images of (0,0,0) and (0,0,1),
        // subtracted and normalised, with w = 0. Example: a matrix translating by (5,0,0) gives
        // (5,0,0) and (5,0,1), so (0,0,1).
        if (l.type == kLightDirectional) {
            const Vec3 a = transformPoint(vec3Make(0.0f, 0.0f, 0.0f), l.matrix);
            const Vec3 b = transformPoint(vec3Make(0.0f, 0.0f, 1.0f), l.matrix);
            const Vec3 d = vec3Normalize(vec3Sub(b, a));
            const GLfloat position[4] = {d.x, d.y, d.z, 0.0f};
            glLightfv(light, GL_POSITION, position);
        } else if (l.type == kLightPoint) {
            const Vec3 p = transformPoint(vec3Make(0.0f, 0.0f, 0.0f), l.matrix);
            const GLfloat position[4] = {p.x, p.y, p.z, 1.0f};
            glLightfv(light, GL_POSITION, position);
            glLightf(light, GL_SPOT_CUTOFF, 180.0f);
        }
    }

    // The scene's frame at this time for the window test, e.g. 25 fps at 2.5 s gives frame 62.5.
    const double frame = static_cast<double>(scene->fps) * static_cast<double>(time);
    for (int i = 0; i < scene->objectCount; ++i) {
        SceneObject& object = scene->objects[i];
        if (!objectVisibleAtFrame(*scene, i, frame)) continue;
        const Mesh* mesh = boundMesh(object);
        if (mesh != nullptr && mesh->transparent == 0) drawMeshObject(object);
    }
    // Meshes flagged transparent are drawn after every opaque one, so they blend over the opaque
    // depth.
    for (int i = 0; i < scene->objectCount; ++i) {
        SceneObject& object = scene->objects[i];
        const Mesh* mesh = boundMesh(object);
        if (mesh != nullptr && mesh->transparent != 0) drawMeshObject(object);
    }

    // Lights are enabled by count each frame, so each is disabled again to leave none on for the
    // next caller.
    for (int i = 0; i < scene->lightCount; ++i) glDisable(static_cast<GLenum>(GL_LIGHT0 + i));
}

}  // namespace vandrix
