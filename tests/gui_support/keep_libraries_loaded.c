/* Preloaded into window-test programs: dlclose does nothing, so the OpenGL driver that Mesa unloads when the X
   display closes stays mapped until exit. LeakSanitizer then still sees the driver's globals that hold its
   allocations, instead of reporting each of them as a leak of an unknown module. Test builds only. */
int dlclose(void* handle) {
    (void)handle;
    return 0;
}
