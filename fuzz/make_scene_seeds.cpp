// Writes the scene fuzzer's seed images: small scenes that use every kind of entry, both camera
// and light types, transparent surfaces, parents (one chain runs in a circle), a target, and
// envelopes of every shape and behaviour.
#include <cstdio>
#include <string>

#include "scene/link.h"
#include "scene/writer.h"

using namespace vandrix;

namespace {

// Key k gets shape 1 + k % 2, time 0.5·k, value scale·(k % 3), 0.25 on odd keys, -0.5 on every
// third key from k = 2, and 0.3. For k = 2 that is shape 1, time 1.0, value 2·scale, 0, -0.5, 0.3.
// A count of zero leaves an envelope with no keys.
Envelope envelope(std::uint8_t behaviour, int keys, float scale) {
    Envelope e;
    e.behaviour = behaviour;
    e.keyCount = keys;
    e.keys = newRecords<EnvelopeKey>(keys);
    for (int k = 0; k < keys; ++k)
        e.keys[k] = EnvelopeKey{static_cast<std::uint8_t>(1 + k % 2), 0.5f * k, scale * float(k % 3), 0.25f * (k % 2),
                                -0.5f * (k % 3 == 2), 0.3f};
    return e;
}

// The mesh has sides grid points plus one apex at z = 30, stored last at index sides. Each surface
// holds two polygons: the first is an outline over points 0 to sides - 1, the second a triangle
// that takes in the apex.
void addMesh(Mesh& mesh, const char* name, int sides, bool transparent) {
    setName(mesh.name, name);
    mesh.pointCount = static_cast<std::int16_t>(sides + 1);
    mesh.points = newRecords<Vec3>(mesh.pointCount);
    // For four sides this gives (0,0,-2), (10,0,-1), (0,10,0) and (10,10,1).
    for (int p = 0; p < sides; ++p) mesh.points[p] = Vec3{float(p % 2) * 10.0f, float(p / 2) * 10.0f, float(p) - 2.0f};
    mesh.points[sides] = Vec3{0.0f, 0.0f, 30.0f};
    mesh.surfaceCount = transparent ? 2 : 1;
    mesh.surfaces = newRecords<Surface>(mesh.surfaceCount);
    for (int s = 0; s < mesh.surfaceCount; ++s) {
        Surface& surface = mesh.surfaces[s];
        setName(surface.name, s == 0 ? "paint" : "glass");
        surface.transparent = static_cast<std::uint8_t>(s == 1);
        // Only the glass surface's fourth component drops to 0.3; every other component is 0.8.
        for (int c = 0; c < 4; ++c) surface.diffuse[c] = s == 1 && c == 3 ? 0.3f : 0.8f;
        surface.polygonCount = 2;
        surface.polygons = newRecords<MeshPolygon>(2);
        for (int p = 0; p < 2; ++p) {
            MeshPolygon& polygon = surface.polygons[p];
            polygon.vertexCount = static_cast<std::int16_t>(p == 0 ? sides : 3);
            polygon.indices = newRecords<std::int16_t>(polygon.vertexCount);
            // The triangle's indices are (sides - v) % (sides + 1): for four sides, v = 0, 1, 2
            // give 4 (the apex), 3 and 2.
            for (int v = 0; v < polygon.vertexCount; ++v)
                polygon.indices[v] = static_cast<std::int16_t>(p == 0 ? v : (sides - v) % (sides + 1));
        }
    }
    mesh.transparent = static_cast<std::uint8_t>(transparent);
    // The mesh's count must match two polygons for each surface added above.
    mesh.polygonCount = static_cast<std::int16_t>(2 * mesh.surfaceCount);
}

// Variant 1 adds a second camera with fixed zoom and makes the marker its own parent. Variant 2
// uses 25 fps. The canopy's outline has 5 + variant sides.
Scene seedScene(int variant) {
    Scene s;
    s.fps = variant == 2 ? 25 : 30;
    s.activeCamera = 1;
    s.cameraCount = 1 + variant % 2;
    s.cameras = newRecords<Camera>(s.cameraCount);
    for (int c = 0; c < s.cameraCount; ++c) {
        s.cameras[c].type = static_cast<std::uint8_t>(c == 0 ? kCameraAnimatedZoom : kCameraFixedZoom);
        s.cameras[c].zoom = 1.6f;
        // Only the first camera, the animated one, gets a zoom envelope: hold behaviour, three
        // keys.
        if (c == 0) s.cameras[c].zoomEnvelope = envelope(kBehaviourHold, 3, 0.5f);
    }
    s.lightCount = 2;
    s.lights = newRecords<Light>(2);
    s.lights[0].type = kLightDirectional;
    s.lights[1].type = kLightPoint;
    for (int c = 0; c < 4; ++c) s.lights[0].color[c] = s.lights[1].color[c] = 1.0f;
    s.groupCount = 2;
    s.ambient[0] = s.ambient[1] = s.ambient[2] = 0.25f;
    s.ambient[3] = 1.0f;
    s.meshCount = 2;
    s.meshes = newRecords<Mesh>(2);
    addMesh(s.meshes[0], "box", 4, false);
    addMesh(s.meshes[1], "canopy", 5 + variant, true);
    s.objectCount = 7;
    s.objects = newRecords<SceneObject>(7);
    const std::uint8_t types[7] = {kObjectCamera, kObjectLight, kObjectGroup, kObjectGroup, kObjectMesh, kObjectMesh, 9};
    const char* names[7] = {"eye", "sun", "rig", "arm", "box", "canopy", "marker"};
    // Parents count from one, with 0 for none: sun and arm hang from rig, box from arm, canopy
    // from box, and the marker from canopy or, in variant 1, from itself.
    const std::int32_t parents[7] = {0, 3, 0, 3, 4, 5, variant == 1 ? 7 : 6};
    for (int i = 0; i < 7; ++i) {
        SceneObject& o = s.objects[i];
        o.type = types[i];
        // The arm points at the second group record; every other object points at the first record
        // of its kind.
        o.recordIndex = i == 3 ? 2 : 1;
        o.parentIndex = parents[i];
        o.targetIndex = i == 0 ? 5 : 0;
        setName(o.name, names[i]);
        for (int c = 0; c < kChannelCount; ++c)
            o.channels[c] = envelope(static_cast<std::uint8_t>((c + i) % 4), (c * 3 + i + variant) % 6, float(c + 1));
        o.pivot = Vec3{1.0f, 2.0f, 3.0f};
        o.pivotRotation = Vec3{0.1f * i, 0.0f, -0.2f};
    }
    return s;
}

}  // namespace

// Writes seed0.dmp to seed2.dmp into the folder given, or the current one. It stops with 1 at the
// first file that cannot be opened, keeping those already written.
int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : ".";
    for (int variant = 0; variant < 3; ++variant) {
        Scene scene = seedScene(variant);
        const SceneBytes bytes = writeScene(scene);
        freeScene(&scene);
        const std::string path = dir + "/seed" + std::to_string(variant) + ".dmp";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) return 1;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return 0;
}
