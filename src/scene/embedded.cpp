// loadScene over the image embedded in the program, with the object windows embedded beside it.
#include "data/scene_image.h"
#include "scene/loader.h"
#include "scene/windows.h"

namespace vandrix {

Scene loadScene(const char* /*name*/) {
    Scene scene = loadSceneImage(data::sceneImage, data::sceneImageSize);
    readObjectWindows(data::sceneWindows, data::sceneWindowsSize, &scene);
    return scene;
}

}  // namespace vandrix
