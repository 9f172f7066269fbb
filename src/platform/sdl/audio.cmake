# The sdl audio backend: SDL2 audio with the silent steady-clock fallback, the virtual device on
# request, and a standard feeder thread. An object library, so its definitions of the seams are
# always part of the program that links it.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
find_package(Threads REQUIRED)
add_library(vandrix_audio_sdl OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/wave_device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/../offline/virtual_wave.cpp)
target_link_libraries(vandrix_audio_sdl PUBLIC vandrix_platform_headers PkgConfig::SDL2 Threads::Threads
  PRIVATE vandrix_warnings)
