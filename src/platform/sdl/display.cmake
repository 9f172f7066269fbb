# The sdl display: an SDL2 window with an OpenGL compatibility context; caption glyphs from the
# embedded bitmaps (built by the offline backend's files, which every Linux build has).
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
find_package(OpenGL REQUIRED)

add_library(vandrix_display_sdl STATIC ${CMAKE_CURRENT_LIST_DIR}/display.cpp)
target_link_libraries(vandrix_display_sdl
  PUBLIC vandrix_platform_headers vandrix_bitmap_glyphs vandrix_frame_scaler PkgConfig::SDL2 OpenGL::GL
  PRIVATE vandrix_warnings)
