// SPDX-License-Identifier: Apache-2.0
// Report settings built into every executable of a sanitizer build. The
// tests start the program and the fake converter with an environment of
// their own, which ASAN_OPTIONS and UBSAN_OPTIONS would not reach, and the
// program's exit status of 1 also stands for a failed conversion; so every
// report is written to a file of its own (BROVANTA_SANITIZER_LOG.<pid>)
// that the test script looks for. Settings in the environment still come on top of these.

#ifndef BROVANTA_SANITIZER_LOG
#error "BROVANTA_SANITIZER_LOG names the prefix of the report files"
#endif

#ifdef BROVANTA_SYMBOLIZER
#define BROVANTA_SYMBOLIZER_OPTION ":external_symbolizer_path=" BROVANTA_SYMBOLIZER
#else
#define BROVANTA_SYMBOLIZER_OPTION ""
#endif

extern "C" {

__attribute__((used, visibility("default"))) const char* __asan_default_options() {
  return "halt_on_error=1:detect_leaks=1:exitcode=86:log_path=" BROVANTA_SANITIZER_LOG
      BROVANTA_SYMBOLIZER_OPTION;
}

__attribute__((used, visibility("default"))) const char* __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1:exitcode=86:log_path=" BROVANTA_SANITIZER_LOG
      BROVANTA_SYMBOLIZER_OPTION;
}

}  // extern "C"
