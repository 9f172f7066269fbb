# Caption glyphs for the sdl and offline backends: rasterised at build time from a condensed
# heavy font, 16 pixels high, monochrome, and embedded as vandrix::data::captionGlyphs.
# The win32 backend takes its glyphs from the system font instead.
if(NOT WIN32)
  set(VANDRIX_CAPTION_FONT "" CACHE FILEPATH "TrueType font the caption glyphs are rasterised from")
  set(_font ${VANDRIX_CAPTION_FONT})
  if(NOT _font)
    foreach(candidate
        ${CMAKE_SOURCE_DIR}/.deps/fonts/NotoSans-ExtraCondensedBlack.ttf
        /usr/share/fonts/truetype/noto/NotoSans-ExtraCondensedBlack.ttf
        /usr/share/fonts/truetype/roboto/unhinted/RobotoCondensed-Bold.ttf)
      if(EXISTS ${candidate})
        set(_font ${candidate})
        break()
      endif()
    endforeach()
  endif()
  if(NOT _font)
    message(FATAL_ERROR "No caption font: run scripts/setup, or give one with -DVANDRIX_CAPTION_FONT=")
  endif()
  message(STATUS "Caption glyphs from ${_font}")
  vandrix_host_tool(_glyphs_tool vandrix-glyphs)
  set(_glyphs_out ${CMAKE_CURRENT_BINARY_DIR}/caption_glyphs.bin)
  set(_glyphs_deps ${_font})
  if(NOT VANDRIX_HOST_TOOLS_DIR)
    list(APPEND _glyphs_deps vandrix-glyphs)
  endif()
  add_custom_command(
    OUTPUT ${_glyphs_out}
    COMMAND ${_glyphs_tool} ${_font} 16 ${_glyphs_out}
    DEPENDS ${_glyphs_deps}
    COMMENT "Rasterising the caption glyphs"
    VERBATIM)
  vandrix_embed(vandrix_data captionGlyphs ${_glyphs_out})
endif()
