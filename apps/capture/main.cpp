// vandrix-capture: the demo to PNG frames and a WAV, or to a video through ffmpeg.
#include "apps/capture/capture.h"

#if defined(__SANITIZE_THREAD__)
// A ThreadSanitizer build cannot see the synchronisation inside Mesa's llvmpipe threads (an
// uninstrumented library); reports whose stacks run through it are left out. The capture's own
// threads stay checked.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libOSMesa.so\n"
           "race:libgallium\n"
           "mutex:libOSMesa.so\n"
           "deadlock:libOSMesa.so\n";
}
#endif

int main(int argc, char** argv) { return vandrix::captureMain(argc, argv); }
