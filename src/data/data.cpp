// The embedded content itself is generated into this library by the build (see CMakeLists.txt).
