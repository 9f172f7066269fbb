# The scene image: vandrix-scenegen builds it from the scene script scene/outpost.scene and it is
# embedded as vandrix::data::sceneImage (declared in scene_image.h).
vandrix_host_tool(_scenegen vandrix-scenegen)
set(_scene_script ${CMAKE_CURRENT_SOURCE_DIR}/scene/outpost.scene)
set(_scene_image ${CMAKE_CURRENT_BINARY_DIR}/scene.dmp)
set(_scene_deps ${_scene_script})
if(NOT VANDRIX_HOST_TOOLS_DIR)
  list(APPEND _scene_deps vandrix-scenegen)
endif()
add_custom_command(
  OUTPUT ${_scene_image}
  COMMAND ${_scenegen} ${_scene_script} ${_scene_image}
  DEPENDS ${_scene_deps}
  COMMENT "Building the scene image from scene/outpost.scene"
  VERBATIM)
vandrix_embed(vandrix_data sceneImage ${_scene_image})
