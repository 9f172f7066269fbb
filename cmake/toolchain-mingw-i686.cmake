# Cross build for Windows (i686, the 32-bit target) with Debian's mingw-w64 toolchain.
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)

# Keep double arithmetic in 64-bit SSE2 registers, as on x86_64: x87's 80-bit intermediates would
# round the demo's timing and scene arithmetic differently from the other builds.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
