// The scene builder: a parsed script into a Scene, with camera shots turned into keys, levels
// resolved, matches applied and a report of the figures.
#include "script.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "scene/link.h"
#include "scene/loader.h"
#include "scene/update.h"
#include "scene/writer.h"
#include "script_model.h"

namespace vandrix::scenegen {

namespace {

// ---- Camera shots into keys ----

// Heading and pitch that turn the camera's +z axis from eye towards look.
void aim(P3 eye, P3 look, double& heading, double& pitch) {
    // Worked example: eye (0,0,0) and look (1,0,1) give heading atan2(1,1) = pi/4 and pitch 0,
    // while look (0,1,1) gives heading 0 and pitch atan2(-1,1) = -pi/4, so looking upwards gives a
    // negative pitch.
    const P3 d = sub(look, eye);
    heading = std::atan2(d.x, d.z);
    pitch = std::atan2(-d.y, std::sqrt(d.x * d.x + d.z * d.z));
}

// How long after the last key of a shot the zoom reaches the next shot's value (seconds).
constexpr double kZoomStep = 0.0005;

// Flattens all shots into one time-ordered list of samples, then writes one spline key per sample
// into six fresh rotation and position channels and builds the zoom envelope directly. It needs at
// least one shot, two views or more per shot, and each non-final shot ending at the time the next
// one starts.
void shotsToKeys(const Script& script, ObjectDef& camera, Envelope& zoom, std::vector<std::string>& report) {
    if (camera.shots.empty()) throw Failure{camera.line.where + ": the camera has no shots"};
    // At 30 fps one frame is 1/30 s, about 0.0333 s.
    const double frame = 1.0 / script.fps;
    struct Sample {
        View view;
        double time;
        bool shotStart, shotEnd;
    };
    std::vector<Sample> samples;
    for (std::size_t s = 0; s < camera.shots.size(); ++s) {
        const std::vector<View>& shot = camera.shots[s];
        if (shot.size() < 2) throw Failure{camera.line.where + ": every shot needs two views or more"};
        for (std::size_t v = 0; v < shot.size(); ++v) {
            double time = shot[v].time;
            // A shot's last view is written at the time of the cut; it is keyed one frame before.
            if (v + 1 == shot.size() && s + 1 < camera.shots.size()) {
                // The last view of a non-final shot must sit at the next shot's first view time,
                // within 1e-9 s.
                if (std::fabs(camera.shots[s + 1][0].time - time) > 1e-9)
                    fail(shot[v].line, "a shot's last view is at the time the next shot starts");
                // Example: a cut at 2.0 s at 30 fps keys the old shot's last view at 1.9667 s, so
                // the new shot's first key at 2.0 s follows it by one frame.
                time -= frame;
            }
            // The check runs across shots as well, on the pulled-back times. A view less than a
            // frame before the cut therefore fails here, because the cut view moved back onto or
            // behind it.
            if (!samples.empty() && !(time > samples.back().time + 1e-9))
                fail(shot[v].line, "view times must increase");
            // The final shot's last view is marked as a shot end too, but the check at the
            // cut-tangent step needs a later sample, so that view gets no cut tangent.
            samples.push_back({shot[v], time, v == 0, v + 1 == shot.size()});
        }
    }
    // The six camera channels are built from scratch, each given and held after its last key.
    ChannelDef pitch, heading, bank, x, y, z;
    for (ChannelDef* c : {&pitch, &heading, &bank, &x, &y, &z}) {
        c->given = true;
        c->behaviour = kBehaviourHold;
    }
    // The zoom starts at 1.6, the same value buildScene gives the camera record. A view whose zoom
    // is 0 or below keeps the value carried from the views before it.
    double zoomValue = 1.6;
    std::vector<KeyDef> zoomKeys;
    // The previous sample's heading, used to unwrap the next one.
    double previousHeading = 0.0;
    int cuts = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const Sample& s = samples[i];
        double h = 0.0, p = 0.0;
        // Within a shot the heading is shifted by whole turns toward the previous one. Example:
        // previous 3.0 and raw -3.0 differ by -6.0 < -pi, so the heading becomes 3.28 and the
        // camera turns 0.28 rad instead of 6. A shot's first heading is left in atan2's range,
        // since the camera jumps there anyway.
        aim(s.view.eye, s.view.look, h, p);
        // Within a shot the heading takes the short way round.
        if (!s.shotStart) {
            while (h - previousHeading > kPi) h -= 2.0 * kPi;
            while (h - previousHeading < -kPi) h += 2.0 * kPi;
        } else if (i > 0) {
            // Counts each shot start after the first sample, so cuts equals the number of shots
            // minus one.
            ++cuts;
        }
        // This is updated at shot starts too, so the next view of the new shot unwraps against the
        // new shot's first heading.
        previousHeading = h;
        // Keeps the last given zoom.
        if (s.view.zoom > 0.0) zoomValue = s.view.zoom;
        // At a cut the zoom steps with the camera: the camera shows the new shot from just after
        // the previous shot's last key, so the new zoom is reached a moment later, linearly,
        // instead of being eased over the cut's frame.
        if (s.shotStart && i > 0) {
            KeyDef step;
            step.shape = kShapeLinear;
            // Example: the previous shot's last key at 1.9667 s gives a step key at 1.9672 s. It
            // is pushed before this sample's own zoom key, so the zoom keys stay in time order
            // while one frame is longer than kZoomStep.
            step.time = samples[i - 1].time + kZoomStep;
            step.value = zoomValue;
            step.tension = 1.0;  // and holds still there: no tangent carried over from the step
            zoomKeys.push_back(step);
        }
        KeyDef key;
        key.shape = kShapeSpline;
        key.time = s.time;
        // A key that starts a shot leaves the previous shot out of its outgoing tangent, a key
        // that ends one leaves the next shot out of its incoming tangent; an eased key stops.
        if (s.shotStart && i > 0) key.tension = 0.5, key.bias = -1.0;
        if (s.shotEnd && i + 1 < samples.size()) key.tension = 0.5, key.bias = 1.0;
        // Coming last, this overrides the cut settings on an eased view: tension 1 with bias 0
        // stops the motion at the key.
        if (s.view.ease) key.tension = 1.0, key.bias = 0.0;
        // Each channel gets a copy of the same key, so all six share time, shape, tension and bias
        // and differ only in value.
        auto put = [&](ChannelDef& c, double value) {
            KeyDef k = key;
            k.value = value;
            c.keys.push_back(k);
        };
        put(pitch, p);
        put(heading, h);
        // The roll is already in radians, since the parser multiplies it by kDegree.
        put(bank, s.view.roll);
        put(x, s.view.eye.x);
        put(y, s.view.eye.y);
        put(z, s.view.eye.z);
        KeyDef zk;
        zk.shape = kShapeSpline;
        zk.time = s.time;
        zk.value = zoomValue;
        zk.tension = 1.0;  // the zoom eases from one value to the next
        zoomKeys.push_back(zk);
    }
    // These replace whatever key or level lines the script gave these camera channels. The scale
    // channels are left as the script set them.
    camera.channels[kPitch] = pitch;
    camera.channels[kHeading] = heading;
    camera.channels[kBank] = bank;
    camera.channels[kPositionX] = x;
    camera.channels[kPositionY] = y;
    camera.channels[kPositionZ] = z;
    // The zoom keeps only the keys where it changes, and those around them.
    std::vector<KeyDef> kept;
    // A key is dropped only when both neighbours hold its exact value. Example: values 1.6, 1.6,
    // 1.6, 2.0 keep the first, third and fourth keys. The first and last keys are always kept.
    for (std::size_t i = 0; i < zoomKeys.size(); ++i) {
        const bool sameBefore = i > 0 && zoomKeys[i - 1].value == zoomKeys[i].value;
        const bool sameAfter = i + 1 < zoomKeys.size() && zoomKeys[i + 1].value == zoomKeys[i].value;
        if (!(sameBefore && sameAfter)) kept.push_back(zoomKeys[i]);
    }
    // Only shape, time, value and tension are written for the zoom keys, unlike toEnvelope, which
    // also copies continuity and bias.
    zoom.behaviour = kBehaviourHold;
    zoom.keyCount = static_cast<std::int32_t>(kept.size());
    zoom.keys = newRecords<EnvelopeKey>(zoom.keyCount);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EnvelopeKey& k = zoom.keys[i];
        k.shape = kept[i].shape;
        k.time = static_cast<float>(kept[i].time);
        k.value = static_cast<float>(kept[i].value);
        k.tension = static_cast<float>(kept[i].tension);
    }
    // The report line comes out as, for example, "shots 3, cuts 2, zoom keys 5".
    report.push_back("shots " + std::to_string(camera.shots.size()) + ", cuts " + std::to_string(cuts) +
                     ", zoom keys " + std::to_string(kept.size()));
}

// ---- Building the Scene ----

Envelope toEnvelope(const ChannelDef& def) {
    // Allocates the key records with newRecords and narrows each double to float. The returned
    // envelope holds those records, and replaceChannel releases them with freeEnvelope before it
    // overwrites a channel.
    Envelope e;
    e.behaviour = def.behaviour;
    e.keyCount = static_cast<std::int32_t>(def.keys.size());
    e.keys = newRecords<EnvelopeKey>(e.keyCount);
    for (std::size_t i = 0; i < def.keys.size(); ++i) {
        EnvelopeKey& k = e.keys[i];
        k.shape = def.keys[i].shape;
        k.time = static_cast<float>(def.keys[i].time);
        k.value = static_cast<float>(def.keys[i].value);
        k.tension = static_cast<float>(def.keys[i].tension);
        k.continuity = static_cast<float>(def.keys[i].continuity);
        k.bias = static_cast<float>(def.keys[i].bias);
    }
    return e;
}

void setName(char (&name)[kNameLength], const std::string& text, const Line& line) {
    // The text must leave room for the terminating zero, so its size must be below kNameLength.
    // The check runs before the copy, so a long label stops the build instead of being cut short.
    if (text.size() >= kNameLength) fail(line, "'" + clipQuoted(text) + "' is longer than 19 characters");
    vandrix::setName(name, text.c_str());
}

// Orders the objects: those with a slot at their index, the rest in script order around them.
std::vector<int> objectOrder(const Script& script) {
    // order[k] is the script index of the object placed at scene index k, and -1 marks a free
    // place.
    const int count = static_cast<int>(script.objects.size());
    std::vector<int> order(count, -1);
    for (int i = 0; i < count; ++i) {
        const ObjectDef& o = script.objects[i];
        if (o.slot < 0) continue;
        // Slots are 0-based scene indices, and two objects may not claim the same one.
        if (o.slot >= count) fail(o.line, "slot " + std::to_string(o.slot) + " is beyond the " + std::to_string(count) + " objects");
        if (order[o.slot] >= 0) fail(o.line, "slot " + std::to_string(o.slot) + " is taken");
        order[o.slot] = i;
    }
    // Slotted objects fill distinct places, so the free places number exactly the unslotted
    // objects. next only moves forward and never runs past the end. Example: A, B, C with B in
    // slot 0 give order {1, 0, 2}.
    int next = 0;
    for (int i = 0; i < count; ++i) {
        if (script.objects[i].slot >= 0) continue;
        while (order[next] >= 0) ++next;
        order[next] = i;
    }
    return order;
}

// The objects' windows, by their index in the scene.
void setWindows(const Script& script, const std::vector<int>& order, Scene& scene) {
    // Each shown interval of an object becomes one window tagged with the object's 0-based scene
    // index. Objects without shown lines add no window.
    std::vector<ObjectWindow> windows;
    for (std::size_t index = 0; index < order.size(); ++index)
        for (const ObjectDef::Shown& shown : script.objects[static_cast<std::size_t>(order[index])].shown)
            windows.push_back(ObjectWindow{static_cast<std::int32_t>(index), shown.from, shown.until});
    scene.windowCount = static_cast<std::int32_t>(windows.size());
    scene.windows = newRecords<ObjectWindow>(scene.windowCount);
    std::copy(windows.begin(), windows.end(), scene.windows);
}

// Every levelled channel's keys become minus the sum of the listed objects' same channel. The
// first listed object supplies the times, shapes, TCB values and behaviour. Example: heading keys
// of 10° and 5° at time 0 give one key of -15° in radians. A listed object may not itself be
// levelled on that channel, so no channel read here is one being rewritten, and the order of
// objects does not matter.
void resolveLevels(Script& script) {
    for (ObjectDef& object : script.objects) {
        for (int c = 0; c < kChannelCount; ++c) {
            ChannelDef& def = object.channels[c];
            if (def.levelOf.empty()) continue;
            std::vector<KeyDef> keys;
            for (std::size_t n = 0; n < def.levelOf.size(); ++n) {
                const ObjectDef* other = nullptr;
                for (const ObjectDef& o : script.objects)
                    if (o.label == def.levelOf[n]) other = &o;
                if (other == nullptr) fail(def.levelLine, "unknown object '" + clipQuoted(def.levelOf[n]) + "'");
                const ChannelDef& src = other->channels[c];
                if (!src.levelOf.empty()) fail(def.levelLine, "'" + clipQuoted(def.levelOf[n]) + "' is levelled itself");
                if (n == 0) {
                    keys = src.keys;
                    // Zeroed copy of the first source's keys, into which every source's values are
                    // subtracted below.
                    for (KeyDef& k : keys) k.value = 0.0;
                    def.behaviour = src.behaviour;
                }
                // Every source must have the same key count, times and shapes as the first one,
                // compared exactly.
                if (src.keys.size() != keys.size()) fail(def.levelLine, "levelled channels need keys at the same times");
                for (std::size_t k = 0; k < keys.size(); ++k) {
                    if (src.keys[k].time != keys[k].time || src.keys[k].shape != keys[k].shape)
                        fail(def.levelLine, "levelled channels need keys at the same times and of the same shapes");
                    keys[k].value -= src.keys[k].value;
                }
            }
            // Overwrites the channel's keys while levelOf stays set, which is how later sources
            // detect a levelled channel.
            def.keys = keys;
        }
    }
}

// Builds into a Scene that the caller owns, so that whatever was built is released when a
// mistake stops the build half way.
void buildScene(Script& script, const std::vector<int>& order, std::vector<std::string>& report, Scene& scene) {
    scene.fps = script.fps;
    // Record index 1 is the single camera; buildSceneFromText has already required exactly one
    // camera.
    scene.activeCamera = 1;
    for (int i = 0; i < 4; ++i) scene.ambient[i] = script.ambient[i];

    // Meshes.
    scene.meshCount = static_cast<std::int32_t>(script.meshes.size());
    // Meshes keep script order, and their names were checked against the length limit by the
    // parser.
    scene.meshes = newRecords<Mesh>(scene.meshCount);
    for (int m = 0; m < scene.meshCount; ++m) {
        const MeshDef& def = script.meshes[m];
        Mesh& mesh = scene.meshes[m];
        vandrix::setName(mesh.name, def.name.c_str());
        // The point count is held in 16 bits, so it is checked before narrowing.
        if (def.points.size() > 32767) throw Failure{"mesh '" + clipQuoted(def.name) + "' has too many points"};
        mesh.pointCount = static_cast<std::int16_t>(def.points.size());
        mesh.points = newRecords<Vec3>(mesh.pointCount);
        for (int i = 0; i < mesh.pointCount; ++i) mesh.points[i] = def.points[i];
        // The image holds these counts in 16 bits: a larger one would wrap and misread.
        if (def.surfaceMaterials.size() > 32767) throw Failure{"mesh '" + clipQuoted(def.name) + "' has too many materials"};
        // Both each surface's polygon count and the mesh's total are 16-bit, so both limits are
        // checked before any surface is written.
        std::size_t allFaces = 0;
        for (std::size_t s = 0; s < def.surfacePolygons.size(); ++s) {
            const std::size_t faces = def.surfacePolygons[s].size();
            if (faces > 32767)
                throw Failure{"mesh '" + clipQuoted(def.name) + "' has " + std::to_string(faces) + " faces of material '" +
                              def.surfaceMaterials[s] + "'; at most 32767 are allowed"};
            allFaces += faces;
        }
        if (allFaces > 32767)
            throw Failure{"mesh '" + clipQuoted(def.name) + "' has " + std::to_string(allFaces) +
                          " faces; at most 32767 are allowed"};
        mesh.surfaceCount = static_cast<std::int16_t>(def.surfaceMaterials.size());
        mesh.surfaces = newRecords<Surface>(mesh.surfaceCount);
        int polygons = 0;
        for (int s = 0; s < mesh.surfaceCount; ++s) {
            // meshSurface in the parser admits only defined materials, so at finds every surface's
            // material.
            const Material& material = script.materials.at(def.surfaceMaterials[s]);
            Surface& surface = mesh.surfaces[s];
            // Material names have no length limit, so a long one is cut to fit the surface name.
            vandrix::setName(surface.name, def.surfaceMaterials[s].substr(0, kNameLength - 1).c_str());
            surface.transparent = material.transparent ? 1 : 0;
            for (int c = 0; c < 4; ++c) {
                surface.diffuse[c] = material.diffuse[c];
                surface.emission[c] = material.emission[c];
            }
            const auto& faces = def.surfacePolygons[s];
            surface.polygonCount = static_cast<std::int16_t>(faces.size());
            surface.polygons = newRecords<MeshPolygon>(surface.polygonCount);
            for (int p = 0; p < surface.polygonCount; ++p) {
                MeshPolygon& polygon = surface.polygons[p];
                polygon.vertexCount = static_cast<std::int16_t>(faces[p].size());
                polygon.indices = newRecords<std::int16_t>(polygon.vertexCount);
                for (int v = 0; v < polygon.vertexCount; ++v) polygon.indices[v] = faces[p][v];
            }
            polygons += surface.polygonCount;
            // One glass surface marks the whole mesh transparent.
            if (material.transparent) mesh.transparent = 1;
        }
        mesh.polygonCount = static_cast<std::int16_t>(polygons);
    }

    // Records for cameras, lights and groups, numbered in object order.
    std::map<std::string, int> indexOf;  // label -> 1-based object number
    const int count = static_cast<int>(order.size());
    for (int i = 0; i < count; ++i) {
        const ObjectDef& o = script.objects[order[i]];
        if (!o.label.empty()) indexOf[o.label] = i + 1;
    }
    // Counts come from the script objects; their order does not matter here, only the totals.
    for (const ObjectDef& o : script.objects) {
        if (o.type == kObjectCamera) ++scene.cameraCount;
        if (o.type == kObjectLight) ++scene.lightCount;
        if (o.type == kObjectGroup) ++scene.groupCount;
    }
    scene.cameras = newRecords<Camera>(scene.cameraCount);
    scene.lights = newRecords<Light>(scene.lightCount);
    scene.groups = newRecords<GroupSlot>(scene.groupCount);
    scene.objectCount = count;
    scene.objects = newRecords<SceneObject>(count);
    int cameras = 0, lights = 0, groups = 0;
    for (int i = 0; i < count; ++i) {
        ObjectDef& def = script.objects[order[i]];
        SceneObject& object = scene.objects[i];
        object.type = def.type;
        if (!def.parent.empty()) {
            if (indexOf.count(def.parent) == 0) fail(def.line, "unknown parent '" + clipQuoted(def.parent) + "'");
            // Parents may appear later in the scene order; indexOf covers all objects before any
            // is built.
            object.parentIndex = indexOf[def.parent];
            // Only direct self-parenting is caught here; longer loops are caught after all objects
            // are built.
            if (object.parentIndex == i + 1) fail(def.line, "an object cannot be its own parent");
        }
        switch (def.type) {
            case kObjectCamera: {
                // Record indices are 1-based: the first camera, light or group gets 1.
                object.recordIndex = ++cameras;
                Camera& camera = scene.cameras[cameras - 1];
                camera.type = kCameraAnimatedZoom;
                camera.zoom = 1.6f;
                // This must run before the channel loop below, because it fills def's rotation and
                // position channels that the loop then converts.
                shotsToKeys(script, def, camera.zoomEnvelope, report);
                setName(object.name, def.label, def.line);
                break;
            }
            case kObjectLight: {
                object.recordIndex = ++lights;
                Light& light = scene.lights[lights - 1];
                light.type = kLightDirectional;
                for (int c = 0; c < 4; ++c) light.color[c] = def.color[c];
                setName(object.name, def.label, def.line);
                break;
            }
            case kObjectGroup:
                object.recordIndex = ++groups;
                setName(object.name, def.label, def.line);
                break;
            // Mesh objects take the mesh's name, not their label, as their object name.
            default: {
                bool found = false;
                for (const MeshDef& m : script.meshes) found = found || m.name == def.mesh;
                if (!found) fail(def.line, "unknown mesh '" + clipQuoted(def.mesh) + "'");
                setName(object.name, def.mesh, def.line);
                break;
            }
        }
        for (int c = 0; c < kChannelCount; ++c) {
            // Rotation and position default to 0; a scale left alone has no keys and stays 1.
            if (!def.channels[c].given && (c < kScaleX || c > kScaleZ)) setConstant(def.channels[c], 0.0);
            object.channels[c] = toEnvelope(def.channels[c]);
        }
        object.pivot = Vec3{static_cast<float>(def.pivot.x), static_cast<float>(def.pivot.y), static_cast<float>(def.pivot.z)};
        object.pivotRotation = Vec3{static_cast<float>(def.pivotRotation.x), static_cast<float>(def.pivotRotation.y),
                                    static_cast<float>(def.pivotRotation.z)};
    }
    // Parent chains must end.
    for (int i = 0; i < count; ++i) {
        // Walks each parent chain. More steps than there are objects means the chain revisits an
        // object. Example: A under B and B under A, with two objects, fails on the third step.
        int k = scene.objects[i].parentIndex, steps = 0;
        while (k != 0) {
            if (++steps > count) fail(script.objects[order[i]].line, "the parent chain runs in a circle");
            k = scene.objects[k - 1].parentIndex;
        }
    }
}

// World matrices of all objects at a time: the modelview matrices with the view taken off.
std::vector<Mat4> worldMatrices(const Scene& built, double time) {
    // The scene is written and loaded again, so updateScene works on a separate copy and built
    // stays unchanged. The copy is released before returning, and each call pays for a full write
    // and load.
    const SceneBytes bytes = writeScene(built);
    Scene scene = loadSceneImage(bytes.data(), bytes.size());
    const float t = static_cast<float>(time);
    updateScene(&scene, t);
    Mat4 view = matIdentity();
    for (int i = 0; i < scene.objectCount; ++i)
        if (scene.objects[i].type == kObjectCamera) {
            // The first camera's matrix serves as the view.
            view = scene.objects[i].matrix;
            break;
        }
    const Mat4 inverseView = matInverseAffine(view);
    // The returned vector is indexed by 0-based scene index.
    std::vector<Mat4> world(static_cast<std::size_t>(scene.objectCount));
    for (int i = 0; i < scene.objectCount; ++i)
        world[i] = scene.objects[i].type == kObjectCamera ? inverseView : matMul(scene.objects[i].matrix, inverseView);
    freeScene(&scene);
    return world;
}

// Frees the old keys first so that the overwrite does not leave them allocated, then installs one
// linear key at time 0 holding value.
void replaceChannel(SceneObject& object, int channel, double value) {
    freeEnvelope(&object.channels[channel]);
    ChannelDef def;
    setConstant(def, value);
    object.channels[channel] = toEnvelope(def);
}

// Gives every matching object the constant transform that puts it where its model is at the
// given time, under its own parent.
void applyMatches(Script& script, const std::vector<int>& order, Scene& scene, std::vector<std::string>& report) {
    // Unlike buildScene's map, these indices are 0-based, to index the vector from worldMatrices.
    std::map<std::string, int> indexOf;
    for (std::size_t i = 0; i < order.size(); ++i)
        if (!script.objects[order[i]].label.empty()) indexOf[script.objects[order[i]].label] = static_cast<int>(i);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const ObjectDef& def = script.objects[order[i]];
        if (def.matchOf.empty()) continue;
        if (indexOf.count(def.matchOf) == 0) fail(def.line, "unknown object '" + clipQuoted(def.matchOf) + "'");
        const int model = indexOf[def.matchOf];
        // Matches run in scene order on the scene as earlier matches left it, so an object may be
        // matched to one already matched.
        std::vector<Mat4> world = worldMatrices(scene, def.matchTime);
        SceneObject& object = scene.objects[i];
        // parentIndex is 1-based, hence the -1.
        const Mat4 parent = object.parentIndex != 0 ? world[object.parentIndex - 1] : matIdentity();
        // The local transform that, under this object's parent, reproduces the model's world
        // transform.
        const Mat4 local = matMul(world[model], matInverseAffine(parent));
        const float* m = local.m;
        // The argument is clamped to [-1, 1], so rounding just past ±1 cannot turn asin into NaN.
        const double pitch = std::asin(std::max(-1.0, std::min(1.0, -static_cast<double>(m[9]))));
        const double heading = std::atan2(static_cast<double>(m[8]), static_cast<double>(m[10]));
        const double bank = std::atan2(static_cast<double>(m[1]), static_cast<double>(m[5]));
        replaceChannel(object, kPitch, pitch);
        replaceChannel(object, kHeading, heading);
        replaceChannel(object, kBank, bank);
        // With no scale keys the object's scale is 1. The pivot and pivot rotation are cleared
        // below, because the rotation and position read here already contain the whole transform.
        for (int c = kScaleX; c <= kScaleZ; ++c) freeEnvelope(&object.channels[c]);
        replaceChannel(object, kPositionX, m[12]);
        replaceChannel(object, kPositionY, m[13]);
        replaceChannel(object, kPositionZ, m[14]);
        object.pivot = Vec3{};
        object.pivotRotation = Vec3{};
        // How close the two now are at that time.
        world = worldMatrices(scene, def.matchTime);
        double worst = 0.0;
        // The largest absolute difference over all 16 elements of the two world matrices.
        for (int e = 0; e < 16; ++e) worst = std::max(worst, std::fabs(static_cast<double>(world[i].m[e]) - world[model].m[e]));
        char text[200];
        std::snprintf(text, sizeof text, "match %s (object %zu) to %s (object %d) at %.4f s: position (%.2f %.2f %.2f), largest difference %.2e",
                      def.label.c_str(), i, def.matchOf.c_str(), model, def.matchTime, world[i].m[12], world[i].m[13],
                      world[i].m[14], worst);
        report.push_back(text);
        // Only rotation and position are written back, so any scale in the local matrix is lost,
        // and the check rejects the result.
        if (worst > 1e-2) fail(def.line, "the match is off by " + std::to_string(worst) + " (scaled parents cannot be matched)");
    }
}

void describe(const Script& script, const std::vector<int>& order, const Scene& scene, std::size_t imageSize,
              std::vector<std::string>& report) {
    // minCorners starts high so the first polygon lowers it. With no polygons at all the report
    // shows 1000 to 0 corners.
    int polygons = 0, points = 0, surfaces = 0, minCorners = 1000, maxCorners = 0, transparentSurfaces = 0;
    for (int m = 0; m < scene.meshCount; ++m) {
        const Mesh& mesh = scene.meshes[m];
        points += mesh.pointCount;
        surfaces += mesh.surfaceCount;
        for (int s = 0; s < mesh.surfaceCount; ++s) {
            polygons += mesh.surfaces[s].polygonCount;
            if (mesh.surfaces[s].transparent) ++transparentSurfaces;
            for (int p = 0; p < mesh.surfaces[s].polygonCount; ++p) {
                minCorners = std::min<int>(minCorners, mesh.surfaces[s].polygons[p].vertexCount);
                maxCorners = std::max<int>(maxCorners, mesh.surfaces[s].polygons[p].vertexCount);
            }
        }
    }
    int meshObjects = 0, parented = 0, later = 0, depth = 0, underGroups = 0;
    for (int i = 0; i < scene.objectCount; ++i) {
        const SceneObject& o = scene.objects[i];
        if (o.type == kObjectMesh) ++meshObjects;
        if (o.parentIndex != 0) ++parented;
        if (o.parentIndex != 0 && scene.objects[o.parentIndex - 1].type == kObjectGroup) ++underGroups;
        // parentIndex is 1-based, so a value above i + 1 names an object later in the list.
        if (o.parentIndex > i + 1) ++later;
        int d = 0;
        // Terminates because buildScene rejected parent loops.
        for (int k = o.parentIndex; k != 0; k = scene.objects[k - 1].parentIndex) ++d;
        depth = std::max(depth, d);
    }
    char text[400];
    std::snprintf(text, sizeof text,
                  "image %zu bytes; %d meshes, %d surfaces (%d transparent), %d polygons of %d to %d corners, %d points",
                  imageSize, scene.meshCount, surfaces, transparentSurfaces, polygons, minCorners, maxCorners, points);
    report.push_back(text);
    std::snprintf(text, sizeof text,
                  "%d objects: %d cameras, %d lights, %d groups, %d meshes; %d with a parent, %d of them later in "
                  "the list, %d under a group; greatest depth %d",
                  scene.objectCount, scene.cameraCount, scene.lightCount, scene.groupCount, meshObjects, parented, later,
                  underGroups, depth);
    report.push_back(text);
    for (const Probe& probe : script.probes) {
        int index = -1;
        // The probe index is the 0-based scene index, the one worldMatrices uses.
        for (std::size_t i = 0; i < order.size(); ++i)
            if (script.objects[order[i]].label == probe.label) index = static_cast<int>(i);
        if (index < 0) fail(probe.line, "unknown object '" + clipQuoted(probe.label) + "'");
        for (double t : probe.times) {
            const std::vector<Mat4> world = worldMatrices(scene, t);
            // The object's origin carried into the world gives its world position.
            const Vec3 p = transformPoint(Vec3{}, world[index]);
            std::snprintf(text, sizeof text, "probe %s (object %d) at %.3f s: (%.1f %.1f %.1f)", probe.label.c_str(), index,
                          t, p.x, p.y, p.z);
            report.push_back(text);
        }
    }
}

}  // namespace

// Runs the steps in a fixed order. Levels are resolved first, so levelled channels hold keys
// before anything copies them. The camera count comes before ordering, since buildScene assumes
// one camera. The scene must be built before matches and probes read its matrices.
ScriptResult buildSceneFromText(const std::string& text, const std::string& name) {
    ScriptResult result;
    try {
        Script script = parseScript(readLines(text, name));
        resolveLevels(script);
        int cameras = 0;
        for (const ObjectDef& o : script.objects) cameras += o.type == kObjectCamera ? 1 : 0;
        if (cameras != 1) throw Failure{name + ": the scene needs exactly one camera"};
        const std::vector<int> order = objectOrder(script);
        buildScene(script, order, result.report, result.scene);
        setWindows(script, order, result.scene);
        applyMatches(script, order, result.scene, result.report);
        // The image size reported is that of the finished scene, after matches changed its
        // channels.
        describe(script, order, result.scene, writeScene(result.scene).size(), result.report);
    } catch (const Failure& failure) {
        // A Failure at any step releases whatever part of the scene was built.
        freeScene(&result.scene);
        // The scene is reset so the result holds no pointers to released records.
        result.scene = Scene{};
        result.error = failure.message;
    }
    return result;
}

ScriptResult buildSceneFromFile(const std::string& path) {
    // Opened in binary mode so the text reaches the parser byte for byte. The path then names the
    // script in every message.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ScriptResult result;
        result.error = "cannot read " + path;
        return result;
    }
    std::ostringstream content;
    content << in.rdbuf();
    return buildSceneFromText(content.str(), path);
}

}  // namespace vandrix::scenegen
