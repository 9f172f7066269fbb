# The win32 audio backend: waveOut playing one looping header, the feeder on a thread of its own
# at time-critical priority, and the virtual device on request. An object library, so its
# definitions of the seams are always part of the program that links it.
add_library(vandrix_audio_win32 OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/wave_device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../offline/virtual_wave.cpp)
target_link_libraries(vandrix_audio_win32 PUBLIC vandrix_platform_headers winmm PRIVATE vandrix_warnings)
