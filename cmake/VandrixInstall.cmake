# Installing Vandrix (cmake --install) and its Debian package (cpack -G DEB, scripts/package):
#   bin/                         vandrix, vandrix-capture, vandrix-xm
#   libexec/vandrix/             vandrix-xm-live, which `vandrix-xm play` hands over to
#   share/applications/          the desktop entry (packaging/vandrix.desktop)
#   share/icons/hicolor/*/apps/  the icon, drawn from the robot's silhouette by vandrix-icon
#   share/man/man1/              the three programs' pages: packaging/man/*.1.in, with each
#                                program's own --help text filled in by vandrix-manpage
# The content tools and the test programs stay in the build. Targets are referred to by name only;
# they are defined where their code is. Native Linux builds only: the Windows and web builds ship
# as their own files (scripts/build-windows, scripts/build-web).
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR CMAKE_CROSSCOMPILING OR EMSCRIPTEN OR VANDRIX_HOST_TOOLS_DIR)
  return()
endif()
include(GNUInstallDirs)

set(_programs vandrix vandrix-capture vandrix-xm)
install(TARGETS ${_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# vandrix-xm finds its live player beside itself in the build and at this path from its own
# folder when installed.
if(TARGET vandrix-xm-live)
  set(_live_dir ${CMAKE_INSTALL_LIBEXECDIR}/vandrix)
  install(TARGETS vandrix-xm-live RUNTIME DESTINATION ${_live_dir})
  file(RELATIVE_PATH _live_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBEXECDIR}/vandrix)
  target_compile_definitions(vandrix-xm PRIVATE VANDRIX_XM_LIVE_FROM_BIN="${_live_from_bin}")
else()
  set(_live_dir "")
endif()

set(_made ${CMAKE_BINARY_DIR}/installed)
set(_made_files)

# The icon at the sizes desktops ask for most.
foreach(size 48 128 256)
  set(_icon ${_made}/icons/${size}/vandrix.png)
  add_custom_command(OUTPUT ${_icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_made}/icons/${size}
    COMMAND vandrix-icon ${CMAKE_SOURCE_DIR}/src/data/masks/robot.txt ${size} ${_icon}
    DEPENDS vandrix-icon ${CMAKE_SOURCE_DIR}/src/data/masks/robot.txt
    COMMENT "Drawing the ${size}-pixel icon"
    VERBATIM)
  install(FILES ${_icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  list(APPEND _made_files ${_icon})
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/packaging/vandrix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The manual pages: the template's lines `.\" --help: ...` become the program's --help text.
foreach(program ${_programs})
  set(_template ${_made}/man/${program}.1.in)
  set(_page ${_made}/man/${program}.1)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/man/${program}.1.in ${_template} @ONLY)
  add_custom_command(OUTPUT ${_page}
    COMMAND vandrix-manpage ${_template} ${_page} $<TARGET_FILE:${program}> --help
    DEPENDS vandrix-manpage ${program} ${_template}
    COMMENT "Writing the manual page of ${program}"
    VERBATIM)
  install(FILES ${_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  list(APPEND _made_files ${_page})
endforeach()
add_custom_target(vandrix_installed_files ALL DEPENDS ${_made_files})

# The Debian package. Its dependencies are the packages of the shared libraries the programs
# link (dpkg-shlibdeps, from dpkg-dev), and libgl1: SDL loads libGL.so.1 itself when it makes the
# window's OpenGL context, which no link shows. ffmpeg makes the capture's videos.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vandrix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time audiovisual demo of a desert outpost, timed by its own music")
set(CPACK_PACKAGE_DESCRIPTION "Vandrix plays 224 seconds of a keyframed 3D scene, captions and pictures, all timed by a
tracker song it mixes itself. vandrix-capture renders it offline to PNG frames and a WAV or to a
video; vandrix-xm shows, renders and plays XM modules with the demo's music engine.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vandrix developers <vandrix@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ffmpeg")
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
include(CPack)
