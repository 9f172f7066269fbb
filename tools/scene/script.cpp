/*
 * Turns a scene script into a Scene. readLines splits the text into worded lines, and parse runs a
 * state machine over them (top level, inside a mesh, inside an object) that fills a Script; the
 * later steps resolve levelled channels, order the objects, build the Scene records, apply matches
 * and write the report. A mistake throws a Failure carrying its script position, and
 * buildSceneFromText catches it and frees whatever part of the Scene was built. Matches and probes
 * evaluate the built scene by writing and reloading its image and running the render update at the
 * requested time.
 */
#include "script.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "geometry.h"
#include "render/update.h"
#include "scene/link.h"
#include "scene/loader.h"
#include "scene/writer.h"

namespace vandrix::scenegen {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;
// The most corners one face may have; cylinder and ellipsoid sides use the same limit, because
// their caps are faces with that many corners.
constexpr int kMaxCorners = 14;

// The one exception thrown for a script mistake; its message already begins with the place in the
// script when one is known.
struct Failure {
    std::string message;
};

// One non-blank script line after comments are cut off: the first word names the statement and the
// rest are its arguments.
struct Line {
    std::string where;  // "file:line"
    std::vector<std::string> words;
};

// Marked noreturn so that a function may end by calling fail without returning a value.
[[noreturn]] void fail(const Line& line, const std::string& message) { throw Failure{line.where + ": " + message}; }

// ---- Reading words ----

double number(const Line& line, const std::string& word) {
    // The whole word must read as a number, so an empty word, trailing characters as in '3m',
    // infinity and NaN all fail.
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    if (word.empty() || end == nullptr || *end != '\0' || !std::isfinite(value))
        fail(line, "'" + word + "' is not a number");
    return value;
}

int integer(const Line& line, const std::string& word) {
    const double value = number(line, word);
    // Whole numbers larger in size than a billion fail before the cast to int.
    if (value != std::floor(value) || std::fabs(value) > 1e9) fail(line, "'" + word + "' is not a whole number");
    return static_cast<int>(value);
}

// Reads words one after another from a line, with the line at hand for messages.
struct Reader {
    const Line& line;
    // Starts at 1 because word 0 is the statement name, which the caller has already matched.
    std::size_t next = 1;
    bool more() const { return next < line.words.size(); }
    const std::string& peek() const { return line.words[next]; }
    // Consumes the next word, or fails with the name of what was expected, such as 'missing
    // radius'.
    const std::string& word(const char* what) {
        if (!more()) fail(line, std::string("missing ") + what);
        return line.words[next++];
    }
    double num(const char* what) { return number(line, word(what)); }
    int whole(const char* what) { return integer(line, word(what)); }
    // Reads three numbers in the order x, y, z; each missing one is reported under the same name.
    P3 p3(const char* what) {
        P3 p;
        p.x = num(what);
        p.y = num(what);
        p.z = num(what);
        return p;
    }
    // Called after the last argument a statement takes, so stray words are errors instead of being
    // ignored.
    void end() const {
        if (more()) fail(line, "unexpected '" + line.words[next] + "'");
    }
};

// ---- What the script describes ----

struct Material {
    float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float emission[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    bool transparent = false;
};

// A mesh being built. points and pointIndex stay in step: pointIndex maps each point's float
// coordinates to its position in points, so corners shared by faces are stored once.
// surfaceMaterials and surfacePolygons are parallel, with one entry per material the mesh uses,
// and each polygon is a list of indices into points.
struct MeshDef {
    std::string name;
    std::vector<Vec3> points;
    std::map<std::tuple<float, float, float>, int> pointIndex;
    std::vector<std::string> surfaceMaterials;
    std::vector<std::vector<std::vector<std::int16_t>>> surfacePolygons;
};

struct KeyDef {
    // One key as the script gives it; the values of angle channels are already converted to
    // radians.
    std::uint8_t shape = kShapeSpline;
    double time = 0.0;
    double value = 0.0;
    double tension = 0.0, continuity = 0.0, bias = 0.0;
};

// given records that the script or the build has set the channel; buildScene gives a default to
// any channel left ungiven. levelOf holds object labels until resolveLevels replaces them with
// keys, and levelLine keeps the level statement for the messages raised then.
struct ChannelDef {
    bool given = false;
    std::uint8_t behaviour = kBehaviourHold;
    std::vector<KeyDef> keys;
    std::vector<std::string> levelOf;  // keys are minus the sum of these objects' same channel
    Line levelLine;
};

// One camera view: a zoom of 0 means keep the previous zoom, and roll is held in radians.
struct View {
    double time = 0.0;
    P3 eye, look;
    double zoom = 0.0;
    double roll = 0.0;
    bool ease = false;
    Line line;
};

// slot is -1 when the object has no fixed position in the object list. matchOf names an object
// whose world transform at matchTime this one takes on. shots holds the camera's views, each shot
// in script order.
struct ObjectDef {
    std::string label;
    std::uint8_t type = 0;
    std::string mesh;
    std::string parent;
    int slot = -1;
    ChannelDef channels[kChannelCount];
    P3 pivot, pivotRotation;
    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::string matchOf;
    double matchTime = 0.0;
    std::vector<std::vector<View>> shots;
    Line line;
};

struct Probe {
    std::string label;
    std::vector<double> times;
    Line line;
};

// The defaults apply until the script's own fps and ambient lines replace them.
struct Script {
    int fps = 30;
    float ambient[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    std::map<std::string, Material> materials;
    std::vector<MeshDef> meshes;
    std::vector<ObjectDef> objects;
    std::vector<Probe> probes;
};

// Channel names in channel order; the position of a name is the channel number used to index
// channels[] throughout.
const char* const kChannelNames[kChannelCount] = {"pitch", "heading", "bank", "sx", "sy", "sz", "x", "y", "z"};

// Channels up to kBank are treated as angles, which the script gives in degrees and keys store in
// radians.
bool isAngle(int channel) { return channel <= kBank; }

int channelIndex(const Line& line, const std::string& word) {
    for (int i = 0; i < kChannelCount; ++i)
        if (word == kChannelNames[i]) return i;
    fail(line, "unknown channel '" + word + "' (pitch heading bank sx sy sz x y z)");
}

// Each behaviour word maps to the code that the envelopes store for it.
std::uint8_t behaviourCode(const Line& line, const std::string& word) {
    if (word == "repeat") return 0;
    if (word == "return") return 1;
    if (word == "hold") return 2;
    if (word == "cycle") return 3;
    fail(line, "unknown behaviour '" + word + "' (repeat return hold cycle)");
}

// A time: seconds, or frames with an 'f' after the number.
double timeValue(const Script& script, const Line& line, const std::string& word) {
    // A trailing f divides by the fps parsed so far, so an fps line must come before any times
    // given in frames: at 30 fps, '45f' is 1.5 s.
    if (!word.empty() && word.back() == 'f') return number(line, word.substr(0, word.size() - 1)) / script.fps;
    return number(line, word);
}

// Splits on by and keeps empty parts: 'a,,b' gives three parts, and a trailing separator adds an
// empty last part that getline alone would drop.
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
    // Points are keyed after rounding to float, the precision the mesh stores, so two corners that
    // differ only beyond float precision become one point.
    const Vec3 v{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
    const auto key = std::make_tuple(v.x, v.y, v.z);
    const auto found = mesh.pointIndex.find(key);
    if (found != mesh.pointIndex.end()) return found->second;
    mesh.points.push_back(v);
    const int index = static_cast<int>(mesh.points.size()) - 1;
    mesh.pointIndex[key] = index;
    return index;
}

// Returns the surface for a material and creates it on first use, so each material appears once
// per mesh however many statements use it. The material must already be defined, because materials
// are filled in as parsing goes.
int meshSurface(MeshDef& mesh, const Script& script, const Line& line, const std::string& material) {
    if (script.materials.count(material) == 0) fail(line, "unknown material '" + material + "'");
    for (std::size_t i = 0; i < mesh.surfaceMaterials.size(); ++i)
        if (mesh.surfaceMaterials[i] == material) return static_cast<int>(i);
    mesh.surfaceMaterials.push_back(material);
    mesh.surfacePolygons.emplace_back();
    return static_cast<int>(mesh.surfaceMaterials.size()) - 1;
}

// Stores a face as point indices on one surface. The corner limit is checked first; then two
// corners that round to the same float point, which would make a degenerate polygon, are an error.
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
    // Modifiers may come in any order and may repeat: a later scale, turn or at replaces the
    // earlier one, while omit directions accumulate.
    while (r.more()) {
        const std::string key = r.word("modifier");
        if (key == "inside") {
            inside = true;
        } else if (key == "omit") {
            bool any = false;
            // omit takes every following word of two characters that starts with + or -, so the
            // list ends at the next modifier word.
            while (r.more() && r.peek().size() == 2 && (r.peek()[0] == '+' || r.peek()[0] == '-')) {
                const std::string dir = r.word("direction");
                const double s = dir[0] == '+' ? 1.0 : -1.0;
                if (dir[1] == 'x') omitted.push_back({s, 0, 0});
                else if (dir[1] == 'y') omitted.push_back({0, s, 0});
                else if (dir[1] == 'z') omitted.push_back({0, 0, s});
                else fail(r.line, "unknown direction '" + dir + "' (+x -x +y -y +z -z)");
                any = true;
            }
            if (!any) fail(r.line, "omit needs directions (+x -x +y -y +z -z)");
        } else if (key == "scale") {
            placement.scale = r.p3("scale");
            // A zero scale would flatten the faces and would divide by zero when place transforms
            // the normals.
            if (placement.scale.x == 0.0 || placement.scale.y == 0.0 || placement.scale.z == 0.0)
                fail(r.line, "a scale of 0 flattens the shape");
        } else if (key == "turn") {
            placement.turn = r.p3("turn angles");
        } else if (key == "at") {
            placement.at = r.p3("position");
        } else {
            fail(r.line, "unknown modifier '" + key + "' (inside omit scale turn at)");
        }
    }
}

// Handles one statement inside a mesh block, with line.words[0] as the shape. Every shape except
// tiles reads its material, then its own arguments, then modifiers, and becomes a convex hull;
// each hull face is flipped if inside is set, then placed, then kept unless omitted.
void meshStatement(Script& script, MeshDef& mesh, const Line& line) {
    Reader r{line};
    const std::string& shape = line.words[0];
    // tiles takes no modifiers: its faces go straight from tileGrid into the mesh, and its
    // comma-separated material list gives one surface per name.
    if (shape == "tiles") {
        const std::vector<std::string> names = split(r.word("materials"), ',');
        const auto seed = static_cast<std::uint32_t>(r.whole("seed"));
        const double x0 = r.num("x0"), z0 = r.num("z0"), x1 = r.num("x1"), z1 = r.num("z1");
        const int columns = r.whole("columns"), rows = r.whole("rows");
        const double y = r.num("height");
        r.end();
        // Between 1 and 400 tiles; a square grid of 20 columns by 20 rows is the largest allowed.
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
        // One radius may be 0 to make a cone, but not both; a negative length is allowed and runs
        // the shape the other way along the axis.
        if (r0 < 0 || r1 < 0 || (r0 == 0 && r1 == 0) || len == 0) fail(line, "a cylinder needs a radius and a length");
        points = cylinderPoints(axis[0], sides, r0, r1, c, len);
    } else if (shape == "ellipsoid" || shape == "dome") {
        const int rings = r.whole("rings"), sides = r.whole("sides");
        if (rings < 2 || rings > 16 || sides < 3 || sides > kMaxCorners) fail(line, "rings 2..16 and sides 3..14");
        // An even ring count puts a ring on the equator, where the dome's flat base lies.
        if (shape == "dome" && rings % 2 != 0) fail(line, "a dome needs an even ring count");
        const P3 radii = r.p3("radii"), c = r.p3("centre");
        points = ellipsoidPoints(rings, sides, radii, c, shape == "dome");
    } else if (shape == "lump") {
        const auto seed = static_cast<std::uint32_t>(r.whole("seed"));
        const int count = r.whole("count");
        if (count < 4 || count > 40) fail(line, "a lump has 4 to 40 points");
        points = lumpPoints(seed, count, r.p3("radii"));
    } else if (shape == "hull") {
        // Points are read in threes until the first modifier word.
        while (r.more() && r.peek() != "omit" && r.peek() != "scale" && r.peek() != "turn" && r.peek() != "at" &&
               r.peek() != "inside")
            points.push_back(r.p3("point"));
        if (points.size() < 3) fail(line, "a hull needs at least three points");
    } else {
        fail(line, "unknown shape '" + shape + "' (box cylinder ellipsoid dome lump hull tiles)");
    }
    Placement placement;
    std::vector<P3> omitted;
    bool inside = false;
    readModifiers(r, placement, omitted, inside);
    // The hull is taken of the unplaced points, and the placement is applied to each face
    // afterwards.
    std::vector<Face> faces = convexHull(points);
    if (faces.empty()) fail(line, "the shape has no faces");
    for (Face& face : faces) {
        // Seen from within: every face turned to face the inside.
        if (inside) {
            // The corners and the normal are both reversed, so they stay consistent and place
            // still finds the winding it expects.
            std::reverse(face.corners.begin(), face.corners.end());
            face.normal = scale(face.normal, -1.0);
        }
        const Face placed = place(placement, face);
        bool skip = false;
        // A face is omitted when its placed normal lies within about 26 degrees of an omitted
        // direction (a dot above 0.9); because the placed normal is tested, after a turn omit
        // removes the faces that end up facing that way.
        for (const P3& d : omitted) skip = skip || dot(placed.normal, d) > 0.9;
        if (!skip) addFace(mesh, surface, placed, line);
    }
}

// ---- Objects ----

KeyDef parseKey(const Script& script, const Line& line, const std::string& word, std::uint8_t shape, bool angle) {
    // TIME:VALUE takes the statement's shape; a third part overrides it, and parts four to six set
    // tension, continuity and bias. For example, '1.5:90:lin' on an angle channel is a linear key
    // of 90 degrees at 1.5 s.
    const std::vector<std::string> parts = split(word, ':');
    if (parts.size() != 2 && parts.size() != 3 && parts.size() != 6)
        fail(line, "a key is TIME:VALUE, TIME:VALUE:SHAPE or TIME:VALUE:SHAPE:T:C:B, not '" + word + "'");
    KeyDef key;
    key.time = timeValue(script, line, parts[0]);
    // Angle channel values are given in degrees and stored in radians.
    key.value = number(line, parts[1]) * (angle ? kDegree : 1.0);
    key.shape = shape;
    if (parts.size() >= 3) {
        if (parts[2] == "lin") key.shape = kShapeLinear;
        else if (parts[2] == "spline") key.shape = kShapeSpline;
        else fail(line, "a key shape is lin or spline, not '" + parts[2] + "'");
    }
    if (parts.size() == 6) {
        key.tension = number(line, parts[3]);
        key.continuity = number(line, parts[4]);
        key.bias = number(line, parts[5]);
    }
    return key;
}

// Replaces the whole channel, including any keys, levelling or behaviour set earlier, with one
// linear key at time 0.
void setConstant(ChannelDef& channel, double value) {
    channel = ChannelDef{};
    channel.given = true;
    channel.keys.push_back(KeyDef{kShapeLinear, 0.0, value});
}

// Handles one statement inside an object block. A later statement replaces an earlier one on the
// same channels: for example, pos after a key line on x leaves x constant.
void objectStatement(Script& script, ObjectDef& object, const Line& line) {
    Reader r{line};
    const std::string& what = line.words[0];
    // Sets three consecutive channels to constants, counted from first, in the channel order of
    // kChannelNames.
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
    } else if (what == "pivotrot") {
        object.pivotRotation = scale(r.p3("angles"), kDegree);
        r.end();
    } else if (what == "color") {
        // Only the first three parts of the colour are set; its alpha keeps its default of 1.
        if (object.type != kObjectLight) fail(line, "only a light has a colour");
        const P3 c = r.p3("colour");
        r.end();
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
        // Options come before the keys: a later lin or spline overrides an earlier one, and ease
        // marks all of the line's keys as eased.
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
        // Times must strictly increase, so two keys at the same time are an error.
        for (std::size_t i = 1; i < def.keys.size(); ++i)
            if (!(def.keys[i].time > def.keys[i - 1].time)) fail(line, "key times must increase");
        // With more than one key, every behaviour other than kBehaviourFirstValue and hold is
        // treated as repeating and needs its last key after time 0.
        if (def.behaviour != kBehaviourFirstValue && def.behaviour != kBehaviourHold && def.keys.size() > 1 &&
            !(def.keys.back().time > 0.0))
            fail(line, "a repeating channel needs its last key after time 0");
        object.channels[channel] = def;
    } else if (what == "level") {
        const int channel = channelIndex(line, r.word("channel"));
        ChannelDef def;
        def.given = true;
        // Keys are filled in by resolveLevels once every object is known, so the levelled objects
        // may be defined later in the script.
        def.levelLine = line;
        while (r.more()) def.levelOf.push_back(r.word("object"));
        if (def.levelOf.empty()) fail(line, "level needs the objects whose turns it undoes");
        object.channels[channel] = def;
    } else if (what == "match") {
        object.matchOf = r.word("object");
        // The second word must be the literal 'at'.
        if (r.word("'at'") != "at") fail(line, "match LABEL at TIME");
        object.matchTime = timeValue(script, line, r.word("time"));
        r.end();
    } else if (what == "shot") {
        if (object.type != kObjectCamera) fail(line, "only a camera has shots");
        r.end();
        // Opens a new shot; the view lines that follow go into it.
        object.shots.emplace_back();
    } else if (what == "view") {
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
            else fail(line, "unknown view part '" + key + "' (eye look zoom roll ease)");
        }
        // Eye and look must be at least 1 unit apart so that aim gets a usable direction; a view
        // that sets neither has both at the origin and fails here.
        if (length(sub(view.look, view.eye)) < 1.0) fail(line, "a view needs an eye and a look-at point apart");
        object.shots.back().push_back(view);
    } else {
        fail(line, "unknown object statement '" + what + "'");
    }
}

// A label must be unique when one is given, but any number of objects may have an empty label,
// such as those from row or an unlabelled place. The returned reference is valid only until the
// next object is added, since emplace_back may move the vector.
ObjectDef& newObject(Script& script, const Line& line, const std::string& label) {
    for (const ObjectDef& o : script.objects)
        if (!label.empty() && o.label == label) fail(line, "object '" + label + "' is already defined");
    script.objects.emplace_back();
    ObjectDef& object = script.objects.back();
    object.label = label;
    object.line = line;
    return object;
}

void objectHeader(Script& script, const Line& line) {
    Reader r{line};
    // The label comes first and the kind second: object LABEL mesh MESHNAME, or object LABEL
    // group, light or camera, followed by parent and slot options.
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
        fail(line, "unknown object kind '" + kind + "' (mesh group light camera)");
    }
    while (r.more()) {
        const std::string key = r.word("option");
        if (key == "parent") object.parent = r.word("parent");
        else if (key == "slot") object.slot = r.whole("slot");
        else fail(line, "unknown object option '" + key + "' (parent slot)");
    }
}

// place MESH X Y Z [H] [parent LABEL] [label LABEL]
void placeStatement(Script& script, const Line& line) {
    Reader r{line};
    const std::string mesh = r.word("mesh");
    const P3 p = r.p3("position");
    double heading = 0.0;
    std::string parent, label;
    // Any word other than parent or label is read as the heading in degrees; when several are
    // given the last wins, and a word that is not a number fails.
    while (r.more()) {
        const std::string& next = r.word("option");
        if (next == "parent") parent = r.word("parent");
        else if (next == "label") label = r.word("label");
        else heading = number(line, next);
    }
    // An empty label is allowed and makes an unnamed object.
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
    // The first bare number is the heading and the second is the change in heading per object; a
    // third one fails.
    while (r.more()) {
        const std::string& next = r.word("option");
        if (next == "parent") parent = r.word("parent");
        else if (angles == 0) heading = number(line, next), ++angles;
        else if (angles == 1) turn = number(line, next), ++angles;
        else fail(line, "unexpected '" + next + "'");
    }
    for (int i = 0; i < count; ++i) {
        ObjectDef& object = newObject(script, line, "");
        object.type = kObjectMesh;
        object.mesh = mesh;
        object.parent = parent;
        // Object i stands at the start plus i steps: with X 0, DX 2 and COUNT 3 the objects stand
        // at x = 0, 2 and 4, turned heading + i * DH degrees.
        const P3 at = add(p, scale(step, i));
        setConstant(object.channels[kPositionX], at.x);
        setConstant(object.channels[kPositionY], at.y);
        setConstant(object.channels[kPositionZ], at.z);
        setConstant(object.channels[kHeading], (heading + turn * i) * kDegree);
    }
}

// Everything from # to the end of a line is a comment. Lines with no words are dropped but still
// counted, so where keeps the real line number.
std::vector<Line> readLines(const std::string& text, const std::string& name) {
    std::vector<Line> lines;
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        const std::size_t hash = raw.find('#');
        if (hash != std::string::npos) raw.resize(hash);
        Line line;
        line.where = name + ":" + std::to_string(number);
        std::istringstream words(raw);
        std::string word;
        while (words >> word) line.words.push_back(word);
        if (!line.words.empty()) lines.push_back(line);
    }
    return lines;
}

// At most one of mesh and object is open at a time. While either is open, every line except end
// goes to that block, so blocks cannot nest and top-level statement words inside a block are read
// as block statements.
Script parse(const std::vector<Line>& lines) {
    Script script;
    // Points into script.meshes; the pointer stays valid because no mesh is added while one is
    // open.
    MeshDef* mesh = nullptr;
    // The open object as an index into script.objects, or -1 when none is open.
    int object = -1;
    for (const Line& line : lines) {
        const std::string& head = line.words[0];
        if (head == "end") {
            if (mesh == nullptr && object < 0) fail(line, "'end' without a mesh or object");
            if (line.words.size() != 1) fail(line, "unexpected words after 'end'");
            // A mesh with no surfaces has had no shape statement.
            if (mesh != nullptr && mesh->surfaceMaterials.empty()) fail(line, "mesh '" + mesh->name + "' is empty");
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
            if (script.fps < 1) fail(line, "fps must be positive");
        } else if (head == "ambient") {
            const P3 c = r.p3("colour");
            r.end();
            script.ambient[0] = static_cast<float>(c.x);
            script.ambient[1] = static_cast<float>(c.y);
            script.ambient[2] = static_cast<float>(c.z);
        } else if (head == "material") {
            const std::string name = r.word("name");
            if (script.materials.count(name) != 0) fail(line, "material '" + name + "' is already defined");
            Material m;
            const P3 c = r.p3("colour");
            m.diffuse[0] = static_cast<float>(c.x);
            m.diffuse[1] = static_cast<float>(c.y);
            m.diffuse[2] = static_cast<float>(c.z);
            while (r.more()) {
                const std::string key = r.word("option");
                if (key == "alpha") {
                    m.diffuse[3] = static_cast<float>(r.num("alpha"));
                } else if (key == "emit") {
                    const P3 e = r.p3("emission");
                    m.emission[0] = static_cast<float>(e.x);
                    m.emission[1] = static_cast<float>(e.y);
                    m.emission[2] = static_cast<float>(e.z);
                } else if (key == "glass") {
                    m.transparent = true;
                } else {
                    fail(line, "unknown material option '" + key + "' (alpha emit glass)");
                }
            }
            // Materials must be defined before the meshes that use them, because meshSurface looks
            // up names as each shape is read.
            script.materials[name] = m;
        } else if (head == "mesh") {
            const std::string name = r.word("name");
            r.end();
            // The name must leave room for its terminator in a field of kNameLength characters.
            if (name.size() >= kNameLength) fail(line, "mesh names have at most 19 characters");
            for (const MeshDef& m : script.meshes)
                if (m.name == name) fail(line, "mesh '" + name + "' is already defined");
            script.meshes.emplace_back();
            mesh = &script.meshes.back();
            mesh->name = name;
        } else if (head == "object") {
            objectHeader(script, line);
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
            fail(line, "unknown statement '" + head + "'");
        }
    }
    // Unclosed blocks are reported at the end; the mesh message carries no line because MeshDef
    // keeps none.
    if (mesh != nullptr) throw Failure{"mesh '" + mesh->name + "' has no 'end'"};
    if (object >= 0) throw Failure{script.objects[object].line.where + ": object has no 'end'"};
    return script;
}

// ---- Camera shots into keys ----

// Heading and pitch that turn the camera's +z axis from eye towards look.
void aim(P3 eye, P3 look, double& heading, double& pitch) {
    // With d = look - eye, heading is the angle of d from +z towards +x, and pitch is positive
    // when looking down. From eye (0, 10, 0) to look (0, 0, 10), d = (0, -10, 10) gives heading 0
    // and pitch 45 degrees.
    const P3 d = sub(look, eye);
    heading = std::atan2(d.x, d.z);
    pitch = std::atan2(-d.y, std::sqrt(d.x * d.x + d.z * d.z));
}

// Turns the camera's shots into keys on its six rotation and position channels plus a zoom
// envelope, replacing any keys the camera had on them. The views of all shots are flattened into
// one time-ordered list. A cut becomes a key one frame before the next shot's first view, with
// tangents set so the spline carries no motion across the cut.
void shotsToKeys(const Script& script, ObjectDef& camera, Envelope& zoom, std::vector<std::string>& report) {
    if (camera.shots.empty()) throw Failure{camera.line.where + ": the camera has no shots"};
    const double frame = 1.0 / script.fps;
    struct Sample {
        View view;
        double time;
        bool shotStart, shotEnd;
    };
    std::vector<Sample> samples;
    for (std::size_t s = 0; s < camera.shots.size(); ++s) {
        const std::vector<View>& shot = camera.shots[s];
        // At least two views, so every shot has a separate start key and end key.
        if (shot.size() < 2) throw Failure{camera.line.where + ": every shot needs two views or more"};
        for (std::size_t v = 0; v < shot.size(); ++v) {
            double time = shot[v].time;
            // A shot's last view is written at the time of the cut; it is keyed one frame before.
            if (v + 1 == shot.size() && s + 1 < camera.shots.size()) {
                if (std::fabs(camera.shots[s + 1][0].time - time) > 1e-9)
                    fail(shot[v].line, "a shot's last view is at the time the next shot starts");
                // At 30 fps, a shot ending at a cut at 2 s is keyed at 2 - 1/30, about 1.967 s,
                // leaving one frame over which the channels jump to the next shot.
                time -= frame;
            }
            // Times must rise by more than 1e-9 across all shots, which also requires every shot
            // to come after the one before it.
            if (!samples.empty() && !(time > samples.back().time + 1e-9))
                fail(shot[v].line, "view times must increase");
            samples.push_back({shot[v], time, v == 0, v + 1 == shot.size()});
        }
    }
    ChannelDef pitch, heading, bank, x, y, z;
    for (ChannelDef* c : {&pitch, &heading, &bank, &x, &y, &z}) {
        c->given = true;
        c->behaviour = kBehaviourHold;
    }
    // The zoom used before any view sets one; a view with zoom 0 keeps the last value.
    double zoomValue = 1.6;
    std::vector<KeyDef> zoomKeys;
    double previousHeading = 0.0;
    int cuts = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const Sample& s = samples[i];
        double h = 0.0, p = 0.0;
        aim(s.view.eye, s.view.look, h, p);
        // Within a shot the heading takes the short way round.
        if (!s.shotStart) {
            while (h - previousHeading > kPi) h -= 2.0 * kPi;
            while (h - previousHeading < -kPi) h += 2.0 * kPi;
        } else if (i > 0) {
            ++cuts;
        }
        // The unwrapped heading is the reference for the next view: 170 degrees followed by -170
        // becomes 190, a turn of 20 degrees instead of 340. The first view of a shot is taken as
        // aimed, so a cut may jump by any amount.
        previousHeading = h;
        if (s.view.zoom > 0.0) zoomValue = s.view.zoom;
        KeyDef key;
        key.shape = kShapeSpline;
        key.time = s.time;
        // A key that starts a shot leaves the previous shot out of its outgoing tangent, a key
        // that ends one leaves the next shot out of its incoming tangent; an eased key stops.
        if (s.shotStart && i > 0) key.tension = 0.5, key.bias = -1.0;
        if (s.shotEnd && i + 1 < samples.size()) key.tension = 0.5, key.bias = 1.0;
        // Easing takes precedence over the cut settings: tension 1 and bias 0 replace them.
        if (s.view.ease) key.tension = 1.0, key.bias = 0.0;
        auto put = [&](ChannelDef& c, double value) {
            KeyDef k = key;
            k.value = value;
            c.keys.push_back(k);
        };
        put(pitch, p);
        put(heading, h);
        put(bank, s.view.roll);
        put(x, s.view.eye.x);
        put(y, s.view.eye.y);
        put(z, s.view.eye.z);
        // Only the shape, time, value and tension of the zoom keys reach the envelope below.
        KeyDef zk;
        zk.shape = kShapeSpline;
        zk.time = s.time;
        zk.value = zoomValue;
        zk.tension = 1.0;  // the zoom eases from one value to the next
        zoomKeys.push_back(zk);
    }
    camera.channels[kPitch] = pitch;
    camera.channels[kHeading] = heading;
    camera.channels[kBank] = bank;
    camera.channels[kPositionX] = x;
    camera.channels[kPositionY] = y;
    camera.channels[kPositionZ] = z;
    // The zoom keeps only the keys where it changes, and those around them.
    std::vector<KeyDef> kept;
    for (std::size_t i = 0; i < zoomKeys.size(); ++i) {
        // A key is dropped only when both its neighbours share its value. Zooms of 1.6, 1.6, 1.6
        // and 2.0 keep the first, third and fourth keys, so the zoom holds until the third key and
        // then eases to 2.0.
        const bool sameBefore = i > 0 && zoomKeys[i - 1].value == zoomKeys[i].value;
        const bool sameAfter = i + 1 < zoomKeys.size() && zoomKeys[i + 1].value == zoomKeys[i].value;
        if (!(sameBefore && sameAfter)) kept.push_back(zoomKeys[i]);
    }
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
    report.push_back("shots " + std::to_string(camera.shots.size()) + ", cuts " + std::to_string(cuts) +
                     ", zoom keys " + std::to_string(kept.size()));
}

// ---- Building the Scene ----

Envelope toEnvelope(const ChannelDef& def) {
    // Copies a channel into a new envelope and narrows every number to float; an empty channel
    // gives an envelope with no keys.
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

// Checks the length before calling vandrix::setName, so a name that does not fit is an error
// reported at the given line.
void setName(char (&name)[kNameLength], const std::string& text, const Line& line) {
    if (text.size() >= kNameLength) fail(line, "'" + text + "' is longer than 19 characters");
    vandrix::setName(name, text.c_str());
}

// Orders the objects: those with a slot at their index, the rest in script order around them.
std::vector<int> objectOrder(const Script& script) {
    const int count = static_cast<int>(script.objects.size());
    // order[i] is the script index of the object at position i; -1 marks a position not yet
    // filled.
    std::vector<int> order(count, -1);
    for (int i = 0; i < count; ++i) {
        const ObjectDef& o = script.objects[i];
        if (o.slot < 0) continue;
        if (o.slot >= count) fail(o.line, "slot " + std::to_string(o.slot) + " is beyond the " + std::to_string(count) + " objects");
        if (order[o.slot] >= 0) fail(o.line, "slot " + std::to_string(o.slot) + " is taken");
        order[o.slot] = i;
    }
    int next = 0;
    // Unslotted objects fill the remaining positions in script order: with three objects where
    // only the third has slot 0, order becomes [2, 0, 1]. There are exactly as many free positions
    // as unslotted objects, so next stays in range.
    for (int i = 0; i < count; ++i) {
        if (script.objects[i].slot >= 0) continue;
        while (order[next] >= 0) ++next;
        order[next] = i;
    }
    return order;
}

// Turns each level channel into keys. Each key value is minus the sum of the same channel over
// every listed object, at the first listed object's key times, with its shapes, tension,
// continuity, bias and behaviour. For two objects whose heading keys are 30 and 10 degrees at 1 s,
// the levelled key is -40 degrees at 1 s. Levels cannot chain: a listed object whose own channel
// is levelled is an error.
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
                if (other == nullptr) fail(def.levelLine, "unknown object '" + def.levelOf[n] + "'");
                const ChannelDef& src = other->channels[c];
                if (!src.levelOf.empty()) fail(def.levelLine, "'" + def.levelOf[n] + "' is levelled itself");
                if (n == 0) {
                    keys = src.keys;
                    for (KeyDef& k : keys) k.value = 0.0;
                    def.behaviour = src.behaviour;
                }
                // Every listed channel must have the same key count, times and shapes as the
                // first.
                if (src.keys.size() != keys.size()) fail(def.levelLine, "levelled channels need keys at the same times");
                for (std::size_t k = 0; k < keys.size(); ++k) {
                    if (src.keys[k].time != keys[k].time || src.keys[k].shape != keys[k].shape)
                        fail(def.levelLine, "levelled channels need keys at the same times and of the same shapes");
                    keys[k].value -= src.keys[k].value;
                }
            }
            def.keys = keys;
        }
    }
}

// Builds into a Scene that the caller owns, so that whatever was built is released when a
// mistake stops the build half way.
void buildScene(Script& script, const std::vector<int>& order, std::vector<std::string>& report, Scene& scene) {
    scene.fps = script.fps;
    // There is exactly one camera, checked before the build, and camera records are numbered from
    // 1.
    scene.activeCamera = 1;
    for (int i = 0; i < 4; ++i) scene.ambient[i] = script.ambient[i];

    // Meshes.
    scene.meshCount = static_cast<std::int32_t>(script.meshes.size());
    scene.meshes = newRecords<Mesh>(scene.meshCount);
    for (int m = 0; m < scene.meshCount; ++m) {
        const MeshDef& def = script.meshes[m];
        Mesh& mesh = scene.meshes[m];
        vandrix::setName(mesh.name, def.name.c_str());
        // Point and polygon counts are stored as 16-bit values, so the point count is checked
        // against their largest value.
        if (def.points.size() > 32767) throw Failure{"mesh '" + def.name + "' has too many points"};
        mesh.pointCount = static_cast<std::int16_t>(def.points.size());
        mesh.points = newRecords<Vec3>(mesh.pointCount);
        for (int i = 0; i < mesh.pointCount; ++i) mesh.points[i] = def.points[i];
        mesh.surfaceCount = static_cast<std::int16_t>(def.surfaceMaterials.size());
        mesh.surfaces = newRecords<Surface>(mesh.surfaceCount);
        int polygons = 0;
        for (int s = 0; s < mesh.surfaceCount; ++s) {
            const Material& material = script.materials.at(def.surfaceMaterials[s]);
            Surface& surface = mesh.surfaces[s];
            // Surface names are cut to fit the name field, because material names are not
            // length-checked when defined.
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
            // A mesh counts as transparent when any one of its surfaces is.
            if (material.transparent) mesh.transparent = 1;
        }
        mesh.polygonCount = static_cast<std::int16_t>(polygons);
    }

    // Records for cameras, lights and groups, numbered in object order.
    std::map<std::string, int> indexOf;  // label -> 1-based object number
    const int count = static_cast<int>(order.size());
    for (int i = 0; i < count; ++i) {
        const ObjectDef& o = script.objects[order[i]];
        // Objects without a label cannot be parents; numbers start at 1 so that 0 can mean no
        // parent.
        if (!o.label.empty()) indexOf[o.label] = i + 1;
    }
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
            if (indexOf.count(def.parent) == 0) fail(def.line, "unknown parent '" + def.parent + "'");
            // parentIndex is the parent's 1-based position in the ordered list, which may come
            // after the child; the report counts such parents as later.
            object.parentIndex = indexOf[def.parent];
            if (object.parentIndex == i + 1) fail(def.line, "an object cannot be its own parent");
        }
        switch (def.type) {
            case kObjectCamera: {
                // Each kind numbers its records from 1 in object order; mesh objects are given no
                // record index here and take their mesh's name as their own.
                object.recordIndex = ++cameras;
                Camera& camera = scene.cameras[cameras - 1];
                camera.type = kCameraAnimatedZoom;
                camera.zoom = 1.6f;
                // shotsToKeys runs before the channel loop below, so the camera's envelopes are
                // built from the keys it makes.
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
            default: {
                bool found = false;
                for (const MeshDef& m : script.meshes) found = found || m.name == def.mesh;
                if (!found) fail(def.line, "unknown mesh '" + def.mesh + "'");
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
        // Following parentIndex more times than there are objects can only happen in a cycle; a
        // self-parent was already rejected above.
        int k = scene.objects[i].parentIndex, steps = 0;
        while (k != 0) {
            if (++steps > count) fail(script.objects[order[i]].line, "the parent chain runs in a circle");
            k = scene.objects[k - 1].parentIndex;
        }
    }
}

// World matrices of all objects at a time: the modelview matrices with the view taken off.
std::vector<Mat4> worldMatrices(const Scene& built, double time) {
    // The built scene is copied by writing and loading its image, so updateScene works on the copy
    // and built is left unchanged; each call costs a full write and load.
    const SceneBytes bytes = writeScene(built);
    Scene scene = loadSceneImage(bytes.data(), bytes.size());
    const float t = static_cast<float>(time);
    updateScene(&scene, t);
    // The first camera object's matrix is the view; with no camera the view is the identity.
    Mat4 view = matIdentity();
    for (int i = 0; i < scene.objectCount; ++i)
        if (scene.objects[i].type == kObjectCamera) {
            view = scene.objects[i].matrix;
            break;
        }
    const Mat4 inverseView = matInverseAffine(view);
    std::vector<Mat4> world(static_cast<std::size_t>(scene.objectCount));
    for (int i = 0; i < scene.objectCount; ++i)
        world[i] = scene.objects[i].type == kObjectCamera ? inverseView : matMul(scene.objects[i].matrix, inverseView);
    freeScene(&scene);
    return world;
}

// Frees the old envelope first, then gives the channel one constant key.
void replaceChannel(SceneObject& object, int channel, double value) {
    freeEnvelope(&object.channels[channel]);
    ChannelDef def;
    setConstant(def, value);
    object.channels[channel] = toEnvelope(def);
}

// Gives every matching object the constant transform that puts it where its model is at the
// given time, under its own parent.
void applyMatches(Script& script, const std::vector<int>& order, Scene& scene, std::vector<std::string>& report) {
    // indexOf here holds 0-based positions, unlike the 1-based numbers in buildScene.
    std::map<std::string, int> indexOf;
    for (std::size_t i = 0; i < order.size(); ++i)
        if (!script.objects[order[i]].label.empty()) indexOf[script.objects[order[i]].label] = static_cast<int>(i);
    // Matches run in object order, and each one evaluates the scene as changed by the matches
    // before it, so an object may match one that was itself matched.
    for (std::size_t i = 0; i < order.size(); ++i) {
        const ObjectDef& def = script.objects[order[i]];
        if (def.matchOf.empty()) continue;
        if (indexOf.count(def.matchOf) == 0) fail(def.line, "unknown object '" + def.matchOf + "'");
        const int model = indexOf[def.matchOf];
        std::vector<Mat4> world = worldMatrices(scene, def.matchTime);
        SceneObject& object = scene.objects[i];
        // The model's world transform, expressed in the parent's frame, is the constant local
        // transform that puts the object where the model is.
        const Mat4 parent = object.parentIndex != 0 ? world[object.parentIndex - 1] : matIdentity();
        const Mat4 local = matMul(world[model], matInverseAffine(parent));
        const float* m = local.m;
        // Euler angles are read back from the rotation part of local; the sine is clamped to [-1,
        // 1] so that float error just past 1 does not make asin return NaN.
        const double pitch = std::asin(std::max(-1.0, std::min(1.0, -static_cast<double>(m[9]))));
        const double heading = std::atan2(static_cast<double>(m[8]), static_cast<double>(m[10]));
        const double bank = std::atan2(static_cast<double>(m[1]), static_cast<double>(m[5]));
        replaceChannel(object, kPitch, pitch);
        replaceChannel(object, kHeading, heading);
        replaceChannel(object, kBank, bank);
        // The scale channels are emptied and so default to 1, and the pivot is zeroed, so the
        // local matrix is carried by rotation and position alone; any scale in the model or parent
        // then shows up as a difference in the check below.
        for (int c = kScaleX; c <= kScaleZ; ++c) freeEnvelope(&object.channels[c]);
        replaceChannel(object, kPositionX, m[12]);
        replaceChannel(object, kPositionY, m[13]);
        replaceChannel(object, kPositionZ, m[14]);
        object.pivot = Vec3{};
        object.pivotRotation = Vec3{};
        // How close the two now are at that time.
        world = worldMatrices(scene, def.matchTime);
        double worst = 0.0;
        // All 16 entries are compared, so rotation, scale and translation all count.
        for (int e = 0; e < 16; ++e) worst = std::max(worst, std::fabs(static_cast<double>(world[i].m[e]) - world[model].m[e]));
        char text[200];
        std::snprintf(text, sizeof text, "match %s (object %zu) to %s (object %d) at %.4f s: position (%.2f %.2f %.2f), largest difference %.2e",
                      def.label.c_str(), i, def.matchOf.c_str(), model, def.matchTime, world[i].m[12], world[i].m[13],
                      world[i].m[14], worst);
        report.push_back(text);
        // A difference above 0.01 fails the build, after the line has already gone into the
        // report.
        if (worst > 1e-2) fail(def.line, "the match is off by " + std::to_string(worst) + " (scaled parents cannot be matched)");
    }
}

// Adds the scene's figures to the report: mesh and polygon counts with the range of corner counts,
// object counts with parent statistics, and one line per probe time giving the world position of
// the probed object's origin.
void describe(const Script& script, const std::vector<int>& order, const Scene& scene, std::size_t imageSize,
              std::vector<std::string>& report) {
    // minCorners stays 1000 when the scene has no polygons.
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
        // A parent numbered after its child: since parentIndex is 1-based, the value i + 1 is the
        // object itself.
        if (o.parentIndex > i + 1) ++later;
        int d = 0;
        // Depth counts the parent steps up to the root; buildScene has already ruled out cycles.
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
        // Labels are unique, so at most one object matches.
        for (std::size_t i = 0; i < order.size(); ++i)
            if (script.objects[order[i]].label == probe.label) index = static_cast<int>(i);
        if (index < 0) fail(probe.line, "unknown object '" + probe.label + "'");
        for (double t : probe.times) {
            const std::vector<Mat4> world = worldMatrices(scene, t);
            const Vec3 p = transformPoint(Vec3{}, world[index]);
            std::snprintf(text, sizeof text, "probe %s (object %d) at %.3f s: (%.1f %.1f %.1f)", probe.label.c_str(), index,
                          t, p.x, p.y, p.z);
            report.push_back(text);
        }
    }
}

}  // namespace

// Runs the steps in order: parse, resolve levels, check for exactly one camera, order the objects,
// build, apply matches and describe. A Failure frees the partly built scene and returns an empty
// scene with the message, so the caller gets either a scene or an error.
ScriptResult buildSceneFromText(const std::string& text, const std::string& name) {
    ScriptResult result;
    try {
        Script script = parse(readLines(text, name));
        resolveLevels(script);
        int cameras = 0;
        for (const ObjectDef& o : script.objects) cameras += o.type == kObjectCamera ? 1 : 0;
        if (cameras != 1) throw Failure{name + ": the scene needs exactly one camera"};
        const std::vector<int> order = objectOrder(script);
        buildScene(script, order, result.report, result.scene);
        applyMatches(script, order, result.scene, result.report);
        // The image size in the report comes from writing the finished scene one more time.
        describe(script, order, result.scene, writeScene(result.scene).size(), result.report);
    } catch (const Failure& failure) {
        freeScene(&result.scene);
        result.scene = Scene{};
        result.error = failure.message;
    }
    return result;
}

ScriptResult buildSceneFromFile(const std::string& path) {
    // The file is read whole, and its path becomes the name in every 'file:line' message.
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
