# The offline display: OSMesa renders into memory, no display needed. Link OSMesa alone: adding
# libGL as well routes the GL calls to the wrong library and nothing is drawn.
pkg_check_modules(OSMESA REQUIRED IMPORTED_TARGET osmesa)

# The caption glyph lists built from the embedded bitmaps; the sdl display uses them too.
add_library(vandrix_bitmap_glyphs STATIC ${CMAKE_CURRENT_LIST_DIR}/bitmap_glyphs.cpp)
target_link_libraries(vandrix_bitmap_glyphs PUBLIC vandrix_platform_headers PRIVATE vandrix_data vandrix_warnings)

add_library(vandrix_display_offline STATIC ${CMAKE_CURRENT_LIST_DIR}/display.cpp)
target_link_libraries(vandrix_display_offline
  PUBLIC vandrix_platform_headers vandrix_bitmap_glyphs PkgConfig::OSMESA
  PRIVATE vandrix_warnings)
