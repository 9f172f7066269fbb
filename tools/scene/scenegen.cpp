// Writes the placeholder scene image: a camera with an animated zoom, one directional light, a
// ground plate, a glass pane and a turning group carrying a box with a pyramid on top.
//   vandrix-scenegen OUTPUT
// The output is the same bytes on every run.
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "scene/link.h"
#include "scene/scene.h"
#include "scene/writer.h"

using namespace vandrix;

namespace {

struct KeySpec {
    float time;
    float value;
    std::uint8_t shape = kShapeSpline;
};

Envelope makeEnvelope(std::uint8_t behaviour, std::initializer_list<KeySpec> keys) {
    Envelope envelope;
    envelope.behaviour = behaviour;
    envelope.keyCount = static_cast<std::int32_t>(keys.size());
    envelope.keys = newRecords<EnvelopeKey>(envelope.keyCount);
    int i = 0;
    for (const KeySpec& spec : keys) {
        EnvelopeKey& key = envelope.keys[i++];
        key.shape = spec.shape;
        key.time = spec.time;
        key.value = spec.value;
    }
    return envelope;
}

Envelope constant(float value) { return makeEnvelope(kBehaviourHold, {{0.0f, value}}); }

// Polygons are wound clockwise as seen from outside, the side they are drawn from; the order
// of the given corners is flipped when needed so that (P1 - P0) x (P2 - P0) points along
// `outward`.
struct MeshBuilder {
    std::vector<Vec3> points;
    struct Face {
        std::vector<std::int16_t> indices;
    };
    std::vector<std::vector<Face>> surfaces;

    std::int16_t point(Vec3 p) {
        points.push_back(p);
        return static_cast<std::int16_t>(points.size() - 1);
    }

    void face(int surface, std::vector<std::int16_t> indices, Vec3 outward) {
        const Vec3 p0 = points[indices[0]];
        const Vec3 n = vec3Cross(vec3Sub(points[indices[1]], p0), vec3Sub(points[indices[2]], p0));
        if (vec3Dot(n, outward) < 0.0f) {
            std::vector<std::int16_t> reversed(indices.rbegin(), indices.rend());
            indices = reversed;
        }
        surfaces[surface].push_back(Face{indices});
    }
};

struct SurfaceSpec {
    const char* name;
    float diffuse[4];
    bool transparent;
};

Mesh buildMesh(const char* name, const MeshBuilder& builder, std::initializer_list<SurfaceSpec> specs) {
    Mesh mesh;
    setName(mesh.name, name);
    mesh.pointCount = static_cast<std::int16_t>(builder.points.size());
    mesh.points = newRecords<Vec3>(mesh.pointCount);
    for (int i = 0; i < mesh.pointCount; ++i) mesh.points[i] = builder.points[i];
    mesh.surfaceCount = static_cast<std::int16_t>(specs.size());
    mesh.surfaces = newRecords<Surface>(mesh.surfaceCount);
    int s = 0;
    int polygons = 0;
    for (const SurfaceSpec& spec : specs) {
        Surface& surface = mesh.surfaces[s];
        setName(surface.name, spec.name);
        surface.transparent = spec.transparent ? 1 : 0;
        for (int c = 0; c < 4; ++c) surface.diffuse[c] = spec.diffuse[c];
        surface.emission[3] = 1.0f;
        const auto& faces = builder.surfaces[s];
        surface.polygonCount = static_cast<std::int16_t>(faces.size());
        surface.polygons = newRecords<MeshPolygon>(surface.polygonCount);
        for (int p = 0; p < surface.polygonCount; ++p) {
            MeshPolygon& polygon = surface.polygons[p];
            polygon.vertexCount = static_cast<std::int16_t>(faces[p].indices.size());
            polygon.indices = newRecords<std::int16_t>(polygon.vertexCount);
            for (int v = 0; v < polygon.vertexCount; ++v) polygon.indices[v] = faces[p].indices[v];
        }
        polygons += surface.polygonCount;
        if (spec.transparent) mesh.transparent = 1;
        ++s;
    }
    mesh.polygonCount = static_cast<std::int16_t>(polygons);
    return mesh;
}

// An axis-aligned box from (x0, y0, z0) to (x1, y1, z1), one surface.
MeshBuilder boxShape(float x0, float y0, float z0, float x1, float y1, float z1) {
    MeshBuilder b;
    b.surfaces.resize(1);
    std::int16_t v[8];
    for (int i = 0; i < 8; ++i) v[i] = b.point(Vec3{(i & 1) ? x1 : x0, (i & 2) ? y1 : y0, (i & 4) ? z1 : z0});
    b.face(0, {v[0], v[1], v[3], v[2]}, Vec3{0, 0, -1});
    b.face(0, {v[4], v[5], v[7], v[6]}, Vec3{0, 0, 1});
    b.face(0, {v[0], v[1], v[5], v[4]}, Vec3{0, -1, 0});
    b.face(0, {v[2], v[3], v[7], v[6]}, Vec3{0, 1, 0});
    b.face(0, {v[0], v[2], v[6], v[4]}, Vec3{-1, 0, 0});
    b.face(0, {v[1], v[3], v[7], v[5]}, Vec3{1, 0, 0});
    return b;
}

// A square pyramid standing on y = 0: base half-width h, apex at height top. Base and sides are
// two surfaces.
MeshBuilder pyramidShape(float h, float top) {
    MeshBuilder b;
    b.surfaces.resize(2);
    const std::int16_t c[4] = {b.point(Vec3{-h, 0, -h}), b.point(Vec3{h, 0, -h}), b.point(Vec3{h, 0, h}),
                               b.point(Vec3{-h, 0, h})};
    const std::int16_t apex = b.point(Vec3{0, top, 0});
    b.face(0, {c[0], c[1], c[2], c[3]}, Vec3{0, -1, 0});
    const Vec3 centre{0, top * 0.25f, 0};
    for (int i = 0; i < 4; ++i) {
        const Vec3 mid = vec3Scale(vec3Add(vec3Add(b.points[c[i]], b.points[c[(i + 1) % 4]]), b.points[apex]),
                                   1.0f / 3.0f);
        b.face(1, {c[i], c[(i + 1) % 4], apex}, vec3Sub(mid, centre));
    }
    return b;
}

// A flat square at height y facing up, split into a grid of n x n tiles in two alternating
// surfaces so that motion over it is visible.
MeshBuilder groundShape(float half, int n) {
    MeshBuilder b;
    b.surfaces.resize(2);
    const float step = 2.0f * half / n;
    std::vector<std::int16_t> grid;
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x) grid.push_back(b.point(Vec3{-half + x * step, 0.0f, -half + z * step}));
    for (int z = 0; z < n; ++z) {
        for (int x = 0; x < n; ++x) {
            const int i = z * (n + 1) + x;
            b.face((x + z) % 2, {grid[i], grid[i + 1], grid[i + n + 2], grid[i + n + 1]}, Vec3{0, 1, 0});
        }
    }
    return b;
}

// A vertical pane in the plane z = 0, facing -z.
MeshBuilder paneShape(float halfWidth, float height) {
    MeshBuilder b;
    b.surfaces.resize(2);
    const std::int16_t p[4] = {b.point(Vec3{-halfWidth, 0, 0}), b.point(Vec3{halfWidth, 0, 0}),
                               b.point(Vec3{halfWidth, height, 0}), b.point(Vec3{-halfWidth, height, 0})};
    b.face(0, {p[0], p[1], p[2], p[3]}, Vec3{0, 0, -1});
    // A thin frame bar along the top edge, opaque.
    const std::int16_t q[4] = {b.point(Vec3{-halfWidth, height, 0}), b.point(Vec3{halfWidth, height, 0}),
                               b.point(Vec3{halfWidth, height + 20, 0}), b.point(Vec3{-halfWidth, height + 20, 0})};
    b.face(1, {q[0], q[1], q[2], q[3]}, Vec3{0, 0, -1});
    return b;
}

SceneObject makeObject(std::uint8_t type, std::int32_t recordIndex, std::int32_t parentIndex, const char* name) {
    SceneObject object;
    object.type = type;
    object.recordIndex = recordIndex;
    object.parentIndex = parentIndex;
    setName(object.name, name);
    // The scale channels stay without keys: they evaluate to 1.
    for (int c : {kPitch, kHeading, kBank, kPositionX, kPositionY, kPositionZ}) object.channels[c] = constant(0.0f);
    return object;
}

void replace(Envelope& channel, Envelope envelope) {
    freeEnvelope(&channel);
    channel = envelope;
}

void place(SceneObject& object, float x, float y, float z) {
    replace(object.channels[kPositionX], constant(x));
    replace(object.channels[kPositionY], constant(y));
    replace(object.channels[kPositionZ], constant(z));
}

Scene buildScene() {
    Scene scene;
    scene.fps = 30;
    scene.activeCamera = 1;
    const float ambient[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    for (int i = 0; i < 4; ++i) scene.ambient[i] = ambient[i];

    scene.cameraCount = 1;
    scene.cameras = newRecords<Camera>(1);
    scene.cameras[0].type = kCameraAnimatedZoom;
    scene.cameras[0].zoom = 1.6f;
    scene.cameras[0].zoomEnvelope =
        makeEnvelope(kBehaviourHold, {{0.0f, 1.6f}, {60.0f, 2.6f}, {140.0f, 1.4f}, {210.0f, 2.0f}});

    scene.lightCount = 1;
    scene.lights = newRecords<Light>(1);
    scene.lights[0].type = kLightDirectional;
    for (float& c : scene.lights[0].color) c = 1.0f;

    scene.groupCount = 1;

    scene.meshCount = 4;
    scene.meshes = newRecords<Mesh>(4);
    const float sand[4] = {0.80f, 0.66f, 0.42f, 1.0f};
    const float sandDark[4] = {0.72f, 0.58f, 0.36f, 1.0f};
    scene.meshes[0] = buildMesh("ground", groundShape(4000.0f, 8),
                                {{"sand", {sand[0], sand[1], sand[2], sand[3]}, false},
                                 {"sand dark", {sandDark[0], sandDark[1], sandDark[2], sandDark[3]}, false}});
    scene.meshes[1] = buildMesh("crate", boxShape(-100, 0, -100, 100, 200, 100), {{"wood", {0.55f, 0.35f, 0.2f, 1.0f}, false}});
    scene.meshes[2] = buildMesh("pyramid", pyramidShape(80.0f, 160.0f),
                                {{"base", {0.3f, 0.3f, 0.3f, 1.0f}, false}, {"stone", {0.85f, 0.8f, 0.6f, 1.0f}, false}});
    scene.meshes[3] = buildMesh("pane", paneShape(300.0f, 400.0f),
                                {{"glass", {0.6f, 0.8f, 1.0f, 0.3f}, true}, {"frame", {0.2f, 0.2f, 0.25f, 1.0f}, false}});

    // Object order puts the crate before the group it belongs to and the pyramid before the
    // crate it stands on: a parent chain that runs against the array order.
    std::vector<SceneObject> objects;
    SceneObject camera = makeObject(kObjectCamera, 1, 0, "Camera");
    replace(camera.channels[kPitch], constant(0.25f));
    replace(camera.channels[kPositionX],
            makeEnvelope(kBehaviourHold, {{0.0f, -600.0f}, {100.0f, 600.0f}, {210.0f, -200.0f}}));
    replace(camera.channels[kPositionY], constant(500.0f));
    replace(camera.channels[kPositionZ],
            makeEnvelope(kBehaviourHold, {{0.0f, -1500.0f}, {100.0f, -1000.0f}, {210.0f, -1300.0f}}));
    replace(camera.channels[kHeading],
            makeEnvelope(kBehaviourHold, {{0.0f, 0.25f}, {100.0f, -0.3f}, {210.0f, 0.1f}}));
    objects.push_back(camera);

    SceneObject light = makeObject(kObjectLight, 1, 0, "Light");
    replace(light.channels[kPitch], constant(0.9f));
    replace(light.channels[kHeading], constant(0.6f));
    objects.push_back(light);

    SceneObject crate = makeObject(kObjectMesh, 0, 5, "crate");
    place(crate, 0.0f, 0.0f, 250.0f);
    objects.push_back(crate);

    SceneObject pyramid = makeObject(kObjectMesh, 0, 3, "pyramid");
    place(pyramid, 0.0f, 200.0f, 0.0f);
    replace(pyramid.channels[kHeading], makeEnvelope(kBehaviourRepeat, {{0.0f, 0.0f, kShapeLinear},
                                                                        {4.0f, -6.2831855f, kShapeLinear}}));
    objects.push_back(pyramid);

    SceneObject group = makeObject(kObjectGroup, 1, 0, "Turntable");
    replace(group.channels[kHeading],
            makeEnvelope(kBehaviourRepeat, {{0.0f, 0.0f, kShapeLinear}, {20.0f, 6.2831855f, kShapeLinear}}));
    objects.push_back(group);

    SceneObject ground = makeObject(kObjectMesh, 0, 0, "ground");
    objects.push_back(ground);

    SceneObject pane = makeObject(kObjectMesh, 0, 0, "pane");
    place(pane, 0.0f, 0.0f, -400.0f);
    objects.push_back(pane);

    SceneObject second = makeObject(kObjectMesh, 0, 0, "crate");
    place(second, 900.0f, 0.0f, 900.0f);
    replace(second.channels[kHeading], constant(0.5f));
    replace(second.channels[kScaleY], makeEnvelope(kBehaviourRepeat, {{0.0f, 1.0f}, {3.0f, 1.6f}, {6.0f, 1.0f}}));
    objects.push_back(second);

    scene.objectCount = static_cast<std::int32_t>(objects.size());
    scene.objects = newRecords<SceneObject>(scene.objectCount);
    for (int i = 0; i < scene.objectCount; ++i) scene.objects[i] = objects[i];
    return scene;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vandrix-scenegen OUTPUT\n");
        return 2;
    }
    Scene scene = buildScene();
    const SceneBytes bytes = writeScene(scene);
    freeScene(&scene);

    const std::string path = argv[1];
    const std::string tmp = path + ".tmp";
    std::FILE* out = std::fopen(tmp.c_str(), "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "vandrix-scenegen: cannot write %s\n", tmp.c_str());
        return 1;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    ok = (std::fclose(out) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "vandrix-scenegen: cannot write %s\n", path.c_str());
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}
