// Environment variables set by engine tests for the life of an object,
// read back by the host's own look-up.
#ifndef BROVANTA_TESTS_ENGINE_TEST_ENVIRONMENT_H_
#define BROVANTA_TESTS_ENGINE_TEST_ENVIRONMENT_H_

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#endif

#include <string>

#include "host/host.h"

// Sets (or, given nullptr, removes) a variable; the old state comes back
// at the end of the scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    hadOld_ = hostGetEnv(name, &old_);
    set(value);
  }
  ScopedVariable(const char* name, const std::string& value) : ScopedVariable(name, value.c_str()) {}
  ~ScopedVariable() { set(hadOld_ ? old_.c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void set(const char* value) {
#ifdef _WIN32
    ::SetEnvironmentVariableA(name_.c_str(), value);
#else
    if (value == nullptr) {
      ::unsetenv(name_.c_str());
    } else {
      ::setenv(name_.c_str(), value, 1);
    }
#endif
  }

  std::string name_;
  bool hadOld_;
  std::string old_;
};

#endif  // BROVANTA_TESTS_ENGINE_TEST_ENVIRONMENT_H_
