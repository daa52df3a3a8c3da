// Sanitizer defaults of every test, fuzz and benchmark program of the
// sanitizer build; the environment (ASAN_OPTIONS, UBSAN_OPTIONS) still
// overrides them. The engine's own heap is checked by AddressSanitizer's
// poisoning, not by the leak checker.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }
