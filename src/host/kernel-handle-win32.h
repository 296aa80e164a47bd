// SPDX-License-Identifier: Apache-2.0
// A kernel handle (a process, a job, a file, an event) that the Windows
// host sources close when it goes out of scope.
#ifndef BROVANTA_HOST_KERNEL_HANDLE_WIN32_H_
#define BROVANTA_HOST_KERNEL_HANDLE_WIN32_H_

#include <windows.h>

// Owns the handle it holds: nullptr and INVALID_HANDLE_VALUE hold none.
class KernelHandle {
 public:
  explicit KernelHandle(HANDLE handle = nullptr) : handle_(handle) {}
  ~KernelHandle() { reset(); }
  KernelHandle(const KernelHandle&) = delete;
  KernelHandle& operator=(const KernelHandle&) = delete;

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  // Closes the handle held, and holds handle instead.
  void reset(HANDLE handle = nullptr) {
    if (valid()) ::CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_;
};

#endif  // BROVANTA_HOST_KERNEL_HANDLE_WIN32_H_
