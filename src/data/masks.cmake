# Picture masks: masks/vehicle.txt, masks/medal.txt and masks/robot.txt (masks 1, 2, 3) become
# three 256x256 8-bit BMP files, embedded one after another as pictureMaskFiles and read through
# pictureMaskFile() (masks.cpp).
vandrix_host_tool(_masks_tool vandrix-masks)
set(_masks_sources
  ${CMAKE_CURRENT_SOURCE_DIR}/masks/vehicle.txt
  ${CMAKE_CURRENT_SOURCE_DIR}/masks/medal.txt
  ${CMAKE_CURRENT_SOURCE_DIR}/masks/robot.txt)
set(_masks_output ${CMAKE_CURRENT_BINARY_DIR}/picture_masks.bin)
set(_masks_deps ${_masks_sources})
if(NOT VANDRIX_HOST_TOOLS_DIR)
  list(APPEND _masks_deps vandrix-masks)
endif()
add_custom_command(
  OUTPUT ${_masks_output}
  COMMAND ${_masks_tool} ${_masks_output} ${_masks_sources}
  DEPENDS ${_masks_deps}
  COMMENT "Drawing the picture masks"
  VERBATIM)
vandrix_embed(vandrix_data pictureMaskFiles ${_masks_output})
target_sources(vandrix_data PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/masks.cpp)
