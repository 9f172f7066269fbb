// ThreadSanitizer, when the tests are built with it, does not see the synchronisation inside the
// software OpenGL driver (Mesa's llvmpipe threads live in uninstrumented libraries), so it would
// report races that are not there. Reports whose stacks run through that library are left out.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return "race:libOSMesa.so\n"
           "mutex:libOSMesa.so\n"
           "deadlock:libOSMesa.so\n";
}
#endif
