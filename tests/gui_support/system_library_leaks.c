/* What LeakSanitizer is told about system libraries, in every test program that opens a window or makes a GL or
   EGL context: preloaded into the window programs the tests start, and linked into the GUI test executable.
   Leaks of our own code are still reported. Test builds only.

   dlclose does nothing, so the OpenGL driver that Mesa unloads when the display or context goes away stays
   mapped until exit: LeakSanitizer then still sees the driver's globals that hold its allocations, instead of
   reporting each of them as a leak of an unknown module.

   The suppressions: SDL's D-Bus connection (IME and screensaver) keeps a buffer that libdbus never frees. */
int dlclose(void* handle) {
    (void)handle;
    return 0;
}

const char* __lsan_default_suppressions(void) { return "leak:libdbus-1.so\n"; }
