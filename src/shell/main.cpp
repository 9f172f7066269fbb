// The demo program. It takes no options.
#include <cstdio>

#include "shell/demo.h"

#if defined(__SANITIZE_THREAD__)
// A ThreadSanitizer build cannot see the synchronisation inside the uninstrumented system
// libraries (Mesa's llvmpipe threads, Xlib and GLX locking, SDL's own threads); reports whose stacks
// run through those libraries are left out. The program's own code stays checked.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libOSMesa.so\n"
           "race:swrast_dri.so\n"
           "race:libgallium\n"
           "race:libGLX\n"
           "race:libX11.so\n"
           "mutex:libX11.so\n"
           "mutex:libXext.so\n"
           "mutex:libSDL2\n"
           "deadlock:libX11.so\n"
           "deadlock:libGLX\n"
           "deadlock:swrast_dri.so\n"
           "deadlock:libSDL2\n";
}
#endif

int main() {
    if (!vandrix::runDemo()) {
        std::fprintf(stderr, "vandrix: no full-screen window with an OpenGL context could be opened\n");
        return 1;
    }
    return 0;
}
