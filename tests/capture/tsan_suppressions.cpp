// ThreadSanitizer, when the tests are built with it, does not see the synchronisation inside
// Mesa's llvmpipe threads (an uninstrumented library); reports whose stacks run through it are
// left out.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return "race:libOSMesa.so\n"
           "race:libgallium\n"
           "mutex:libOSMesa.so\n"
           "deadlock:libOSMesa.so\n";
}
#endif
