// Linked into every executable of a sanitizer build (QM_SANITIZE): the
// runtimes read these options at start, so every way of running a program
// (CTest, test discovery, by hand) reports the same way. A finding ends the
// process with an error.
extern "C" {

const char* __asan_default_options() {
    return "detect_leaks=1:strict_init_order=1:check_initialization_order=1:"
           "detect_stack_use_after_return=1";
}

const char* __lsan_default_options() {
    return "suppressions=" QM_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1";
}
}
