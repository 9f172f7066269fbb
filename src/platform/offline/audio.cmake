# The offline audio backend: the virtual wave device, fed by its host; no thread, no clock.
# An object library, so its definitions of the seams are always part of the program that links it.
add_library(vandrix_audio_offline OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/virtual_wave.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wave_device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread.cpp)
target_link_libraries(vandrix_audio_offline PUBLIC vandrix_platform_headers PRIVATE vandrix_warnings)
