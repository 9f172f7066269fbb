// The scene description language of vandrix-scenegen, and the build of a Scene from it.
//
// A script is read line by line; '#' starts a comment. The statements are described in
// src/data/scene/README.md. Errors name the file and line and stop the build.
#pragma once

#include <string>
#include <vector>

#include "scene/scene.h"

namespace vandrix::scenegen {

struct ScriptResult {
    Scene scene{};               // the built scene, owned by the caller (freeScene)
    std::vector<std::string> report;  // lines of the figures and probes, for people to read
    std::string error;           // empty on success
};

// Reads the script in the file and builds the scene.
ScriptResult buildSceneFromFile(const std::string& path);

// The same from text already in memory; name is used in messages.
ScriptResult buildSceneFromText(const std::string& text, const std::string& name);

}  // namespace vandrix::scenegen
