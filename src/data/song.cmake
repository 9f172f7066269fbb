# The demo's song: vandrix-song synthesises the instruments and writes song/song.score as an XM
# module, embedded as vandrix::data::songModule (declared in song_module.h).
vandrix_host_tool(_song_tool vandrix-song)
set(_song_score ${CMAKE_CURRENT_SOURCE_DIR}/song/song.score)
set(_song_module ${CMAKE_CURRENT_BINARY_DIR}/song.xm)
set(_song_deps ${_song_score})
if(NOT VANDRIX_HOST_TOOLS_DIR)
  list(APPEND _song_deps vandrix-song)
endif()
add_custom_command(
  OUTPUT ${_song_module}
  COMMAND ${_song_tool} ${_song_score} ${_song_module}
  DEPENDS ${_song_deps}
  COMMENT "Writing the song"
  VERBATIM)
vandrix_embed(vandrix_data songModule ${_song_module})
