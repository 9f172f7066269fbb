# The scene image: written by vandrix-scenegen and embedded as vandrix::data::sceneImage
# (declared in scene_image.h).
vandrix_host_tool(_scenegen vandrix-scenegen)
set(_scene_image ${CMAKE_CURRENT_BINARY_DIR}/scene.dmp)
set(_scene_deps)
if(NOT VANDRIX_HOST_TOOLS_DIR)
  list(APPEND _scene_deps vandrix-scenegen)
endif()
add_custom_command(
  OUTPUT ${_scene_image}
  COMMAND ${_scenegen} ${_scene_image}
  DEPENDS ${_scene_deps}
  COMMENT "Writing the scene image"
  VERBATIM)
vandrix_embed(vandrix_data sceneImage ${_scene_image})
