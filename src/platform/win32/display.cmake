# The win32 display: a Win32 window with a WGL context; caption glyphs from the system font.
# An object library, so its definitions of the seams are always part of the program that links it;
# a GUI program, so no console window opens beside the demo.
add_library(vandrix_display_win32 OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/display.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glyphs.cpp)
target_link_libraries(vandrix_display_win32
  PUBLIC vandrix_platform_headers vandrix_frame_scaler opengl32 gdi32 user32
  PRIVATE vandrix_warnings)
target_link_options(vandrix_display_win32 INTERFACE -mwindows)
