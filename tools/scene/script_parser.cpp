// The scene script parser: statements into the records of script_model.h.
#include "script_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace vandrix::scenegen {

namespace {

// Bounds the corners of a face and the sides of cylinders, ellipsoids and domes.
constexpr int kMaxCorners = 14;

// ---- Reading words ----

double number(const Line& line, const std::string& word) {
    // strtod must consume the whole word: "1.5x" fails because end stops at 'x'. The empty word
    // and infinite or NaN results, including overflow, are rejected as well.
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    if (word.empty() || end == nullptr || *end != '\0' || !std::isfinite(value))
        fail(line, "'" + clipQuoted(word) + "' is not a number");
    return value;
}

int integer(const Line& line, const std::string& word) {
    const double value = number(line, word);
    // The value must be whole and within ±1e9 so the cast fits in an int. "3.0" and "1e3" pass as
    // 3 and 1000, while "2.5" fails.
    if (value != std::floor(value) || std::fabs(value) > 1e9) fail(line, "'" + clipQuoted(word) + "' is not a whole number");
    return static_cast<int>(value);
}

// Reads words one after another from a line, with the line at hand for messages.
struct Reader {
    // Reader keeps a reference, so the line must outlive it.
    const Line& line;
    // Reading starts at word 1, because word 0 is the statement's head.
    std::size_t next = 1;
    bool more() const { return next < line.words.size(); }
    const std::string& peek() const { return line.words[next]; }
    // Returns the next word and advances, or fails naming what was expected.
    const std::string& word(const char* what) {
        if (!more()) fail(line, std::string("missing ") + what);
        return line.words[next++];
    }
    double num(const char* what) { return number(line, word(what)); }
    int whole(const char* what) { return integer(line, word(what)); }
    P3 p3(const char* what) {
        P3 p;
        p.x = num(what);
        p.y = num(what);
        p.z = num(what);
        return p;
    }
    // Fails on any word left over.
    void end() const {
        if (more()) fail(line, "unexpected '" + clipQuoted(line.words[next]) + "'");
    }
};

// The names follow the channel indices. isAngle treats every index up to kBank as an angle, so the
// three rotations come first.
const char* const kChannelNames[kChannelCount] = {"pitch", "heading", "bank", "sx", "sy", "sz", "x", "y", "z"};

bool isAngle(int channel) { return channel <= kBank; }

int channelIndex(const Line& line, const std::string& word) {
    for (int i = 0; i < kChannelCount; ++i)
        if (word == kChannelNames[i]) return i;
    fail(line, "unknown channel '" + clipQuoted(word) + "' (pitch heading bank sx sy sz x y z)");
}

std::uint8_t behaviourCode(const Line& line, const std::string& word) {
    if (word == "repeat") return 0;
    if (word == "return") return 1;
    if (word == "hold") return 2;
    if (word == "cycle") return 3;
    fail(line, "unknown behaviour '" + clipQuoted(word) + "' (repeat return hold cycle)");
}

// A time: seconds, or frames with an 'f' after the number.
double timeValue(const Script& script, const Line& line, const std::string& word) {
    // Example at 30 fps: "12f" gives 0.4 s and "0.5" gives 0.5 s. The fps in force when the line
    // is read is used, so a later fps statement does not change earlier times.
    if (!word.empty() && word.back() == 'f') return number(line, word.substr(0, word.size() - 1)) / script.fps;
    return number(line, word);
}

// A frame of the timeline: frames with an 'f' after the number, or seconds at the scene's frames
// per second.
double frameValue(const Script& script, const Line& line, const std::string& word) {
    // Example at 30 fps: "0.5" gives frame 15 and "12f" gives 12.
    if (!word.empty() && word.back() == 'f') return number(line, word.substr(0, word.size() - 1));
    return number(line, word) * script.fps;
}

// getline drops a trailing empty part, which is added back here. So "1:2:" splits to {"1","2",""}
// and parseKey rejects the empty shape, while an empty text gives no parts.
std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, by)) parts.push_back(part);
    if (!text.empty() && text.back() == by) parts.emplace_back();
    return parts;
}

// ---- Meshes ----

int meshPoint(MeshDef& mesh, P3 p) {
    const Vec3 v{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
    const auto key = std::make_tuple(v.x, v.y, v.z);
    const auto found = mesh.pointIndex.find(key);
    if (found != mesh.pointIndex.end()) return found->second;
    mesh.points.push_back(v);
    const int index = static_cast<int>(mesh.points.size()) - 1;
    mesh.pointIndex[key] = index;
    return index;
}

// The material must already be defined by an earlier line. Each material gets one surface per
// mesh, and surfaceMaterials and surfacePolygons grow together so their indices match.
int meshSurface(MeshDef& mesh, const Script& script, const Line& line, const std::string& material) {
    if (script.materials.count(material) == 0) fail(line, "unknown material '" + clipQuoted(material) + "'");
    for (std::size_t i = 0; i < mesh.surfaceMaterials.size(); ++i)
        if (mesh.surfaceMaterials[i] == material) return static_cast<int>(i);
    mesh.surfaceMaterials.push_back(material);
    mesh.surfacePolygons.emplace_back();
    return static_cast<int>(mesh.surfaceMaterials.size()) - 1;
}

// Corners are limited to kMaxCorners. Since corners are merged by meshPoint, two that land on one
// point make a degenerate face, which is rejected.
void addFace(MeshDef& mesh, int surface, const Face& face, const Line& line) {
    if (face.corners.size() > kMaxCorners)
        fail(line, "a face has " + std::to_string(face.corners.size()) + " corners; at most 14 are allowed");
    std::vector<std::int16_t> indices;
    for (const P3& p : face.corners) indices.push_back(static_cast<std::int16_t>(meshPoint(mesh, p)));
    for (std::size_t i = 0; i < indices.size(); ++i)
        for (std::size_t j = i + 1; j < indices.size(); ++j)
            if (indices[i] == indices[j]) fail(line, "a face is too small: two corners fall on one point");
    mesh.surfacePolygons[surface].push_back(indices);
}

// Reads the modifiers after a shape: omit, scale, turn, at.
void readModifiers(Reader& r, Placement& placement, std::vector<P3>& omitted, bool& inside) {
    // A later scale, turn or at replaces an earlier one, while omit directions accumulate.
    while (r.more()) {
        const std::string key = r.word("modifier");
        if (key == "inside") {
            inside = true;
        } else if (key == "omit") {
            bool any = false;
            // A direction is a two-character word starting with '+' or '-'; the first other word
            // ends the list and is read as the next modifier.
            while (r.more() && r.peek().size() == 2 && (r.peek()[0] == '+' || r.peek()[0] == '-')) {
                const std::string dir = r.word("direction");
                const double s = dir[0] == '+' ? 1.0 : -1.0;
                if (dir[1] == 'x') omitted.push_back({s, 0, 0});
                else if (dir[1] == 'y') omitted.push_back({0, s, 0});
                else if (dir[1] == 'z') omitted.push_back({0, 0, s});
                else fail(r.line, "unknown direction '" + clipQuoted(dir) + "' (+x -x +y -y +z -z)");
                any = true;
            }
            if (!any) fail(r.line, "omit needs directions (+x -x +y -y +z -z)");
        } else if (key == "scale") {
            placement.scale = r.p3("scale");
            // A negative scale passes; only zero on an axis is rejected.
            if (placement.scale.x == 0.0 || placement.scale.y == 0.0 || placement.scale.z == 0.0)
                fail(r.line, "a scale of 0 flattens the shape");
        } else if (key == "turn") {
            placement.turn = r.p3("turn angles");
        } else if (key == "at") {
            placement.at = r.p3("position");
        } else {
            fail(r.line, "unknown modifier '" + clipQuoted(key) + "' (inside omit scale turn at)");
        }
    }
}

void meshStatement(Script& script, MeshDef& mesh, const Line& line) {
    Reader r{line};
    const std::string& shape = line.words[0];
    if (shape == "tiles") {
        // The comma-separated materials each get a surface, and a repeated name maps to the same
        // one. tileGrid's tile.material indexes this list.
        const std::vector<std::string> names = split(r.word("materials"), ',');
        const auto seed = static_cast<std::uint32_t>(r.whole("seed"));
        const double x0 = r.num("x0"), z0 = r.num("z0"), x1 = r.num("x1"), z1 = r.num("z1");
        const int columns = r.whole("columns"), rows = r.whole("rows");
        const double y = r.num("height");
        r.end();
        // The grid may have at most 400 tiles.
        if (columns < 1 || rows < 1 || columns * rows > 400) fail(line, "tiles need 1 to 400 tiles");
        std::vector<int> surfaces;
        for (const std::string& name : names) surfaces.push_back(meshSurface(mesh, script, line, name));
        for (const Tile& tile : tileGrid(x0, z0, x1, z1, columns, rows, y, seed, static_cast<int>(names.size())))
            addFace(mesh, surfaces[tile.material], tile.face, line);
        return;
    }
    const int surface = meshSurface(mesh, script, line, r.word("material"));
    std::vector<P3> points;
    if (shape == "box") {
        const P3 a = r.p3("corner"), b = r.p3("corner");
        // Corners equal on any axis would give a flat box.
        if (a.x == b.x || a.y == b.y || a.z == b.z) fail(line, "a box needs extent along x, y and z");
        points = boxPoints(a, b);
    } else if (shape == "cylinder") {
        const std::string axis = r.word("axis");
        if (axis != "x" && axis != "y" && axis != "z") fail(line, "axis must be x, y or z");
        const int sides = r.whole("sides");
        if (sides < 3 || sides > kMaxCorners) fail(line, "a cylinder has 3 to 14 sides");
        const double r0 = r.num("radius"), r1 = r.num("radius");
        const P3 c = r.p3("base centre");
        const double len = r.num("length");
        // One radius may be 0, as in a cone, but not both. The length may be negative, just not 0.
        if (r0 < 0 || r1 < 0 || (r0 == 0 && r1 == 0) || len == 0) fail(line, "a cylinder needs a radius and a length");
        points = cylinderPoints(axis[0], sides, r0, r1, c, len);
    } else if (shape == "ellipsoid" || shape == "dome") {
        const int rings = r.whole("rings"), sides = r.whole("sides");
        if (rings < 2 || rings > 16 || sides < 3 || sides > kMaxCorners) fail(line, "rings 2..16 and sides 3..14");
        if (shape == "dome" && rings % 2 != 0) fail(line, "a dome needs an even ring count");
        const P3 radii = r.p3("radii"), c = r.p3("centre");
        points = ellipsoidPoints(rings, sides, radii, c, shape == "dome");
    } else if (shape == "lump") {
        const auto seed = static_cast<std::uint32_t>(r.whole("seed"));
        const int count = r.whole("count");
        if (count < 4 || count > 40) fail(line, "a lump has 4 to 40 points");
        points = lumpPoints(seed, count, r.p3("radii"));
    } else if (shape == "hull") {
        // Points are read until the end of the line or the first modifier keyword.
        while (r.more() && r.peek() != "omit" && r.peek() != "scale" && r.peek() != "turn" && r.peek() != "at" &&
               r.peek() != "inside")
            points.push_back(r.p3("point"));
        if (points.size() < 3) fail(line, "a hull needs at least three points");
    } else {
        fail(line, "unknown shape '" + clipQuoted(shape) + "' (box cylinder ellipsoid dome lump hull tiles)");
    }
    Placement placement;
    std::vector<P3> omitted;
    bool inside = false;
    readModifiers(r, placement, omitted, inside);
    // Every shape except tiles goes through convexHull, so the points given become one convex
    // solid.
    std::vector<Face> faces = convexHull(points);
    if (faces.empty()) fail(line, "the shape has no faces");
    for (Face& face : faces) {
        // Seen from within: every face turned to face the inside.
        if (inside) {
            std::reverse(face.corners.begin(), face.corners.end());
            // Reversing the corners flips the winding, and the normal is negated to match it.
            face.normal = scale(face.normal, -1.0);
        }
        const Face placed = place(placement, face);
        bool skip = false;
        // The test uses the placed normal, so omit directions refer to the shape after scale and
        // turn. A face is dropped when its dot product with any omitted direction exceeds 0.9.
        for (const P3& d : omitted) skip = skip || dot(placed.normal, d) > 0.9;
        if (!skip) addFace(mesh, surface, placed, line);
    }
}

// ---- Objects ----

KeyDef parseKey(const Script& script, const Line& line, const std::string& word, std::uint8_t shape, bool angle) {
    // Example: "12f:90:lin" on an angle channel at 30 fps gives time 0.4 s, value pi/2 and a
    // linear shape. Four or five parts are rejected.
    const std::vector<std::string> parts = split(word, ':');
    if (parts.size() != 2 && parts.size() != 3 && parts.size() != 6)
        fail(line, "a key is TIME:VALUE, TIME:VALUE:SHAPE or TIME:VALUE:SHAPE:T:C:B, not '" + clipQuoted(word) + "'");
    KeyDef key;
    key.time = timeValue(script, line, parts[0]);
    key.value = number(line, parts[1]) * (angle ? kDegree : 1.0);
    key.shape = shape;
    if (parts.size() >= 3) {
        if (parts[2] == "lin") key.shape = kShapeLinear;
        else if (parts[2] == "spline") key.shape = kShapeSpline;
        else fail(line, "a key shape is lin or spline, not '" + clipQuoted(parts[2]) + "'");
    }
    if (parts.size() == 6) {
        key.tension = number(line, parts[3]);
        key.continuity = number(line, parts[4]);
        key.bias = number(line, parts[5]);
    }
    return key;
}

void objectStatement(Script& script, ObjectDef& object, const Line& line) {
    Reader r{line};
    const std::string& what = line.words[0];
    // Fills three consecutive channels from one triple, with angles given in degrees. setConstant
    // resets each channel whole, dropping earlier keys or levels on it.
    auto constants = [&](int first, bool angle) {
        const P3 v = r.p3("values");
        r.end();
        const double k = angle ? kDegree : 1.0;
        setConstant(object.channels[first], v.x * k);
        setConstant(object.channels[first + 1], v.y * k);
        setConstant(object.channels[first + 2], v.z * k);
    };
    if (what == "pos") {
        constants(kPositionX, false);
    } else if (what == "rot") {
        constants(kPitch, true);
    } else if (what == "scale") {
        constants(kScaleX, false);
    } else if (what == "pivot") {
        object.pivot = r.p3("pivot");
        r.end();
    } else if (what == "shown") {
        if (object.type != kObjectMesh) fail(line, "only a mesh object is shown and hidden");
        // Open ends are infinite, and the bounds are frames. Example at 30 fps: "shown from 1
        // until 2" gives [30, 60). Each shown line adds another window.
        ObjectDef::Shown shown{-HUGE_VAL, HUGE_VAL};
        bool from = false, until = false;
        while (r.more()) {
            const std::string& bound = r.word("'from' or 'until'");
            // from is accepted only before until, and each bound at most once.
            if (bound == "from" && !from && !until) {
                shown.from = frameValue(script, line, r.word("time"));
                from = true;
            } else if (bound == "until" && !until) {
                shown.until = frameValue(script, line, r.word("time"));
                until = true;
            } else {
                fail(line, "shown [from TIME] [until TIME]");
            }
        }
        if (!from && !until) fail(line, "shown [from TIME] [until TIME]");
        if (!(shown.from < shown.until)) fail(line, "an object is shown until a time after it is shown from");
        object.shown.push_back(shown);
    } else if (what == "pivotrot") {
        // Angles are given in degrees and stored in radians.
        object.pivotRotation = scale(r.p3("angles"), kDegree);
        r.end();
    } else if (what == "color") {
        if (object.type != kObjectLight) fail(line, "only a light has a colour");
        const P3 c = r.p3("colour");
        r.end();
        // Only red, green and blue are set; the fourth component keeps its default.
        object.color[0] = static_cast<float>(c.x);
        object.color[1] = static_cast<float>(c.y);
        object.color[2] = static_cast<float>(c.z);
    } else if (what == "key") {
        const int channel = channelIndex(line, r.word("channel"));
        ChannelDef def;
        def.given = true;
        def.behaviour = behaviourCode(line, r.word("behaviour"));
        std::uint8_t shape = kShapeSpline;
        bool ease = false;
        // The options may come in any order, and the last of lin or spline decides the shape.
        while (r.more() && (r.peek() == "lin" || r.peek() == "spline" || r.peek() == "ease")) {
            const std::string& option = r.word("option");
            if (option == "ease") ease = true;
            else shape = option == "lin" ? kShapeLinear : kShapeSpline;
        }
        while (r.more()) {
            KeyDef key = parseKey(script, line, r.word("key"), shape, isAngle(channel));
            // Eased keys stop the motion at each key: spline segments with flat ends.
            if (ease && key.tension == 0.0 && key.continuity == 0.0 && key.bias == 0.0) key.tension = 1.0;
            def.keys.push_back(key);
        }
        if (def.keys.empty()) fail(line, "a key line needs keys");
        // Key times must strictly increase.
        for (std::size_t i = 1; i < def.keys.size(); ++i)
            if (!(def.keys[i].time > def.keys[i - 1].time)) fail(line, "key times must increase");
        // A repeating channel needs its last key after time 0, though a single key passes.
        if (def.behaviour != kBehaviourFirstValue && def.behaviour != kBehaviourHold && def.keys.size() > 1 &&
            !(def.keys.back().time > 0.0))
            fail(line, "a repeating channel needs its last key after time 0");
        // Replaces the whole channel, so an earlier level or key line on it is dropped.
        object.channels[channel] = def;
    } else if (what == "level") {
        const int channel = channelIndex(line, r.word("channel"));
        ChannelDef def;
        def.given = true;
        def.levelLine = line;
        while (r.more()) def.levelOf.push_back(r.word("object"));
        if (def.levelOf.empty()) fail(line, "level needs the objects whose turns it undoes");
        object.channels[channel] = def;
    } else if (what == "match") {
        object.matchOf = r.word("object");
        if (r.word("'at'") != "at") fail(line, "match LABEL at TIME");
        object.matchTime = timeValue(script, line, r.word("time"));
        r.end();
    } else if (what == "shot") {
        // Begins an empty shot, and the following views attach to the latest shot.
        if (object.type != kObjectCamera) fail(line, "only a camera has shots");
        r.end();
        object.shots.emplace_back();
    } else if (what == "view") {
        // Only cameras have shots, so views can follow only a camera's shot line.
        if (object.shots.empty()) fail(line, "a view belongs to a shot");
        View view;
        view.line = line;
        view.time = timeValue(script, line, r.word("time"));
        while (r.more()) {
            const std::string key = r.word("view part");
            if (key == "eye") view.eye = r.p3("eye");
            else if (key == "look") view.look = r.p3("look-at point");
            else if (key == "zoom") view.zoom = r.num("zoom");
            else if (key == "roll") view.roll = r.num("roll") * kDegree;
            else if (key == "ease") view.ease = true;
            else fail(line, "unknown view part '" + clipQuoted(key) + "' (eye look zoom roll ease)");
        }
        // The eye and the look-at point must be at least 1 unit apart.
        if (length(sub(view.look, view.eye)) < 1.0) fail(line, "a view needs an eye and a look-at point apart");
        object.shots.back().push_back(view);
    } else {
        fail(line, "unknown object statement '" + clipQuoted(what) + "'");
    }
}

// Empty labels may repeat, as row objects have none. The reference is to the vector's last element
// and stays valid only until another object is added.
ObjectDef& newObject(Script& script, const Line& line, const std::string& label) {
    for (const ObjectDef& o : script.objects)
        if (!label.empty() && o.label == label) fail(line, "object '" + clipQuoted(label) + "' is already defined");
    script.objects.emplace_back();
    ObjectDef& object = script.objects.back();
    object.label = label;
    object.line = line;
    return object;
}

void objectHeader(Script& script, const Line& line) {
    Reader r{line};
    // Form: LABEL KIND [MESH] [parent P] [slot N]. The mesh name is read only for the mesh kind.
    ObjectDef& object = newObject(script, line, r.word("label"));
    const std::string kind = r.word("kind");
    if (kind == "mesh") {
        object.type = kObjectMesh;
        object.mesh = r.word("mesh name");
    } else if (kind == "group") {
        object.type = kObjectGroup;
    } else if (kind == "light") {
        object.type = kObjectLight;
    } else if (kind == "camera") {
        object.type = kObjectCamera;
    } else {
        fail(line, "unknown object kind '" + clipQuoted(kind) + "' (mesh group light camera)");
    }
    while (r.more()) {
        const std::string key = r.word("option");
        if (key == "parent") object.parent = r.word("parent");
        else if (key == "slot") object.slot = r.whole("slot");
        else fail(line, "unknown object option '" + clipQuoted(key) + "' (parent slot)");
    }
}

// place MESH X Y Z [H] [parent LABEL] [label LABEL]
void placeStatement(Script& script, const Line& line) {
    Reader r{line};
    const std::string mesh = r.word("mesh");
    const P3 p = r.p3("position");
    double heading = 0.0;
    std::string parent, label;
    while (r.more()) {
        const std::string& next = r.word("option");
        if (next == "parent") parent = r.word("parent");
        else if (next == "label") label = r.word("label");
        else heading = number(line, next);
    }
    // The object is created after all words are read, so its label is known when uniqueness is
    // checked.
    ObjectDef& object = newObject(script, line, label);
    object.type = kObjectMesh;
    object.mesh = mesh;
    object.parent = parent;
    setConstant(object.channels[kPositionX], p.x);
    setConstant(object.channels[kPositionY], p.y);
    setConstant(object.channels[kPositionZ], p.z);
    setConstant(object.channels[kHeading], heading * kDegree);
}

// row MESH COUNT X Y Z DX DY DZ [H [DH]] [parent LABEL]
void rowStatement(Script& script, const Line& line) {
    Reader r{line};
    const std::string mesh = r.word("mesh");
    const int count = r.whole("count");
    if (count < 1 || count > 100) fail(line, "a row has 1 to 100 objects");
    const P3 p = r.p3("position"), step = r.p3("step");
    double heading = 0.0, turn = 0.0;
    std::string parent;
    int angles = 0;
    while (r.more()) {
        const std::string& next = r.word("option");
        if (next == "parent") parent = r.word("parent");
        else if (angles == 0) heading = number(line, next), ++angles;
        else if (angles == 1) turn = number(line, next), ++angles;
        else fail(line, "unexpected '" + clipQuoted(next) + "'");
    }
    // Example: position (0,0,0), step (2,0,0), heading 10 and turn 5 put the third object (i = 2)
    // at x 4 with heading 20°.
    for (int i = 0; i < count; ++i) {
        ObjectDef& object = newObject(script, line, "");
        object.type = kObjectMesh;
        object.mesh = mesh;
        object.parent = parent;
        const P3 at = add(p, scale(step, i));
        setConstant(object.channels[kPositionX], at.x);
        setConstant(object.channels[kPositionY], at.y);
        setConstant(object.channels[kPositionZ], at.z);
        setConstant(object.channels[kHeading], (heading + turn * i) * kDegree);
    }
}

}  // namespace

std::vector<Line> readLines(const std::string& text, const std::string& name) { return readSourceLines(text, name); }

// A mesh pointer or an object index marks the open block. Every line until 'end' goes to that
// block, and blocks can open only from the top level, so at most one is open at a time.
Script parseScript(const std::vector<Line>& lines) {
    Script script;
    MeshDef* mesh = nullptr;
    int object = -1;
    for (const Line& line : lines) {
        // readLines drops blank lines, so every line has a first word.
        const std::string& head = line.words[0];
        if (head == "end") {
            if (mesh == nullptr && object < 0) fail(line, "'end' without a mesh or object");
            if (line.words.size() != 1) fail(line, "unexpected words after 'end'");
            // A mesh must get at least one face-bearing shape before its end.
            if (mesh != nullptr && mesh->surfaceMaterials.empty()) fail(line, "mesh '" + clipQuoted(mesh->name) + "' is empty");
            mesh = nullptr;
            object = -1;
            continue;
        }
        if (mesh != nullptr) {
            meshStatement(script, *mesh, line);
            continue;
        }
        if (object >= 0) {
            objectStatement(script, script.objects[object], line);
            continue;
        }
        Reader r{line};
        if (head == "fps") {
            script.fps = r.whole("frames per second");
            r.end();
            // The fps applies to time words read after this line.
            if (script.fps < 1) fail(line, "fps must be positive");
        } else if (head == "ambient") {
            const P3 c = r.p3("colour");
            r.end();
            script.ambient[0] = static_cast<float>(c.x);
            script.ambient[1] = static_cast<float>(c.y);
            script.ambient[2] = static_cast<float>(c.z);
        } else if (head == "material") {
            const std::string name = r.word("name");
            if (script.materials.count(name) != 0) fail(line, "material '" + clipQuoted(name) + "' is already defined");
            Material m;
            const P3 c = r.p3("colour");
            m.diffuse[0] = static_cast<float>(c.x);
            m.diffuse[1] = static_cast<float>(c.y);
            m.diffuse[2] = static_cast<float>(c.z);
            while (r.more()) {
                const std::string key = r.word("option");
                if (key == "alpha") {
                    // The alpha goes into the diffuse colour's fourth component. glass alone sets
                    // the transparent flag that the builder reads.
                    m.diffuse[3] = static_cast<float>(r.num("alpha"));
                } else if (key == "emit") {
                    const P3 e = r.p3("emission");
                    m.emission[0] = static_cast<float>(e.x);
                    m.emission[1] = static_cast<float>(e.y);
                    m.emission[2] = static_cast<float>(e.z);
                } else if (key == "glass") {
                    m.transparent = true;
                } else {
                    fail(line, "unknown material option '" + clipQuoted(key) + "' (alpha emit glass)");
                }
            }
            script.materials[name] = m;
        } else if (head == "mesh") {
            const std::string name = r.word("name");
            r.end();
            if (name.size() >= kNameLength) fail(line, "mesh names have at most 19 characters");
            for (const MeshDef& m : script.meshes)
                if (m.name == name) fail(line, "mesh '" + clipQuoted(name) + "' is already defined");
            script.meshes.emplace_back();
            // The pointer stays valid because no mesh is added while this block is open.
            mesh = &script.meshes.back();
            mesh->name = name;
        } else if (head == "object") {
            objectHeader(script, line);
            // The new object is the last one in the list.
            object = static_cast<int>(script.objects.size()) - 1;
        } else if (head == "place") {
            placeStatement(script, line);
        } else if (head == "row") {
            rowStatement(script, line);
        } else if (head == "probe") {
            Probe probe;
            probe.line = line;
            probe.label = r.word("object");
            while (r.more()) probe.times.push_back(timeValue(script, line, r.word("time")));
            script.probes.push_back(probe);
        } else {
            fail(line, "unknown statement '" + clipQuoted(head) + "'");
        }
    }
    // A block still open at the end of the script is an error.
    if (mesh != nullptr) throw Failure{"mesh '" + clipQuoted(mesh->name) + "' has no 'end'"};
    if (object >= 0) throw Failure{script.objects[object].line.where + ": object has no 'end'"};
    return script;
}

}  // namespace vandrix::scenegen
