// Default options of the sanitizer runtimes, built into every executable of a sanitizer
// build so that tests, tools and the demo behave alike however they are started. Options
// in ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS still apply on top of these.
#define TRELLUME_SANITIZER_HOOK extern "C" __attribute__((visibility("default"), used, no_sanitize_address))

// intercept_tls_get_addr=0: the runtime's hook takes a loaded library's thread-local block that
// starts 16 bytes past a page boundary for an old glibc layout and reads the allocator's chunk
// header in front of it as the block's range, which the exit-time leak scan then dies on. Off,
// the blocks are still scanned: they are heap chunks the loader allocated, which the leak
// check counts as reachable and searches for pointers.
TRELLUME_SANITIZER_HOOK const char* __asan_default_options()
{
    return "detect_leaks=1:check_initialization_order=1:strict_init_order=1:intercept_tls_get_addr=0";
}

// Only leaks of outside libraries are suppressed; see the file for which and why.
TRELLUME_SANITIZER_HOOK const char* __lsan_default_options() { return "suppressions=" TRELLUME_LSAN_SUPPRESSIONS; }

TRELLUME_SANITIZER_HOOK const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

// Libraries stay loaded until the process ends: the GL driver and others that SDL and GLX
// load and unload again would otherwise leave leak reports pointing into unmapped memory,
// which no suppression can name.
extern "C" __attribute__((visibility("default"), used)) int dlclose(void*) { return 0; }
