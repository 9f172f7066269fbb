# Shared part of the mingw-w64 cross builds for Windows; toolchain-mingw-<arch>.cmake sets
# CMAKE_SYSTEM_PROCESSOR and includes this. The program is linked statically, so vandrix.exe
# needs no DLL beside it. Content tools cannot run here: give a native build's tools with
# -DVANDRIX_HOST_TOOLS_DIR=<native build>/bin (scripts/build-windows does all of this).
set(CMAKE_SYSTEM_NAME Windows)
set(_prefix ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)

set(CMAKE_C_COMPILER ${_prefix}-gcc)
set(CMAKE_CXX_COMPILER ${_prefix}-g++)
set(CMAKE_RC_COMPILER ${_prefix}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
