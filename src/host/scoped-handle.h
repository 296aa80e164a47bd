// SPDX-License-Identifier: Apache-2.0
// Closes a host handle (a listing, an input file, a registry key) when it
// goes out of scope.
#ifndef BROVANTA_HOST_SCOPED_HANDLE_H_
#define BROVANTA_HOST_SCOPED_HANDLE_H_

// Handle is the opaque type the host hands out; close accepts nullptr.
template <typename Handle, void (*close)(Handle*)>
class ScopedHandle {
 public:
  explicit ScopedHandle(Handle* handle = nullptr) : handle_(handle) {}
  ~ScopedHandle() { close(handle_); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  Handle* get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // Closes the handle now.
  void reset() {
    close(handle_);
    handle_ = nullptr;
  }

 private:
  Handle* handle_;
};

#endif  // BROVANTA_HOST_SCOPED_HANDLE_H_
