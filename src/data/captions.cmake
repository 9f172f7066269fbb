# Caption texts: captions/captions.txt (UTF-8, one line per entry) becomes 42 NUL-terminated
# Windows-1250 strings, checked against the lengths in captions.h, embedded as captionBytes and
# read through captionText() (captions.cpp).
vandrix_host_tool(_captions_tool vandrix-captions)
set(_captions_source ${CMAKE_CURRENT_SOURCE_DIR}/captions/captions.txt)
set(_captions_output ${CMAKE_CURRENT_BINARY_DIR}/captions.bin)
set(_captions_deps ${_captions_source})
if(NOT VANDRIX_HOST_TOOLS_DIR)
  list(APPEND _captions_deps vandrix-captions)
endif()
add_custom_command(
  OUTPUT ${_captions_output}
  COMMAND ${_captions_tool} ${_captions_source} ${_captions_output}
  DEPENDS ${_captions_deps}
  COMMENT "Converting the caption texts to Windows-1250"
  VERBATIM)
vandrix_embed(vandrix_data captionBytes ${_captions_output})
target_sources(vandrix_data PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/captions.cpp)
