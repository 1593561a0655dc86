// The platform's opaque handles and the Windows handle types they stand for.
#pragma once

#include "platform/types.h"
#include "platform/win32/windows_api.h"

namespace fwu::win32 {

inline HANDLE ToHandle(Handle handle) {
  return reinterpret_cast<HANDLE>(handle);
}
inline HKEY ToKey(Handle handle) {
  return reinterpret_cast<HKEY>(handle);
}
inline Handle FromHandle(const void* handle) {
  return reinterpret_cast<Handle>(handle);
}

// Owns one kernel handle of the layer's own (a token, an event) and closes it.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() { Reset(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;

  HANDLE Get() const { return handle_; }
  HANDLE* Receive() {
    Reset();
    return &handle_;
  }
  void Reset() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace fwu::win32
