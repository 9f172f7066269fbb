// What a scene script describes, as the parser reads it and the builder turns it into a Scene.
// Private to the scene tool.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "geometry.h"
#include "scene/scene.h"
#include "source_lines.h"

namespace vandrix::scenegen {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;

struct Failure {
    std::string message;
};

// A line of the script, with its place as "file:line".
using Line = SourceLine;

[[noreturn]] inline void fail(const Line& line, const std::string& message) {
    throw Failure{line.where + ": " + message};
}

// ---- What the script describes ----

struct Material {
    float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float emission[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    bool transparent = false;
};

struct MeshDef {
    std::string name;
    std::vector<Vec3> points;
    std::map<std::tuple<float, float, float>, int> pointIndex;
    std::vector<std::string> surfaceMaterials;
    std::vector<std::vector<std::vector<std::int16_t>>> surfacePolygons;
};

struct KeyDef {
    std::uint8_t shape = kShapeSpline;
    double time = 0.0;
    double value = 0.0;
    double tension = 0.0, continuity = 0.0, bias = 0.0;
};

struct ChannelDef {
    bool given = false;
    std::uint8_t behaviour = kBehaviourHold;
    std::vector<KeyDef> keys;
    std::vector<std::string> levelOf;  // keys are minus the sum of these objects' same channel
    Line levelLine;
};

struct View {
    double time = 0.0;
    P3 eye, look;
    double zoom = 0.0;
    double roll = 0.0;
    bool ease = false;
    Line line;
};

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
    // Windows of frames in which the opaque pass draws the object (from <= F < until, infinities
    // for open ends); none: always drawn.
    struct Shown {
        double from, until;
    };
    std::vector<Shown> shown;
    std::vector<std::vector<View>> shots;
    Line line;
};

struct Probe {
    std::string label;
    std::vector<double> times;
    Line line;
};

struct Script {
    int fps = 30;
    float ambient[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    std::map<std::string, Material> materials;
    std::vector<MeshDef> meshes;
    std::vector<ObjectDef> objects;
    std::vector<Probe> probes;
};

// A channel that holds one value from time 0.
inline void setConstant(ChannelDef& channel, double value) {
    channel = ChannelDef{};
    channel.given = true;
    channel.keys.push_back(KeyDef{kShapeLinear, 0.0, value});
}

// The script's lines without comments and blank lines, each split into words; name is the file
// name used in messages.
std::vector<Line> readLines(const std::string& text, const std::string& name);

// The script's statements read into a Script. Throws Failure on the first mistake.
Script parseScript(const std::vector<Line>& lines);

}  // namespace vandrix::scenegen
