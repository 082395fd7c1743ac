/* What LeakSanitizer is told about system libraries, in every test program that opens a window or makes a GL or
   EGL context: preloaded into the window programs the tests start, and linked into the GUI test executable.
   Leaks of our own code are still reported. Test builds only.

   dlclose does nothing, so the OpenGL driver that Mesa unloads when the display or context goes away stays
   mapped until exit: LeakSanitizer then still sees the driver's globals that hold its allocations, instead of
   reporting each of them as a leak of an unknown module.

   The suppressions: SDL's D-Bus connection (IME and screensaver) keeps a buffer that libdbus never frees.

   The sanitizer runtime of GCC 12 records the dynamic TLS blocks it sees through __tls_get_addr; with Mesa's
   driver loaded it can record a block with a garbage range, and the leak check at exit then crashes in its
   tracer ("Tracer caught signal 11") after the tests passed. Not intercepting __tls_get_addr leaves the static
   TLS and every thread's stack scanned as before; no leak of ours hides behind a dynamic TLS block. */
int dlclose(void* handle) {
    (void)handle;
    return 0;
}

const char* __lsan_default_suppressions(void) { return "leak:libdbus-1.so\n"; }

const char* __asan_default_options(void) { return "intercept_tls_get_addr=0"; }
