// loadScene over the image embedded in the program.
#include "data/scene_image.h"
#include "scene/loader.h"

namespace vandrix {

Scene loadScene(const char* /*name*/) {
    return loadSceneImage(data::sceneImage, data::sceneImageSize);
}

}  // namespace vandrix
