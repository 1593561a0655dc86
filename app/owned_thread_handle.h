// A thread handle owned by whoever holds this object; closed through ThreadServices when it goes.
#pragma once

#include <utility>

#include "platform/thread_services.h"

namespace fwu {

class OwnedThreadHandle {
 public:
  explicit OwnedThreadHandle(ThreadServices& threads) : threads_(&threads) {}
  OwnedThreadHandle(const OwnedThreadHandle&) = delete;
  OwnedThreadHandle& operator=(const OwnedThreadHandle&) = delete;
  ~OwnedThreadHandle() { Reset(kNullHandle); }

  Handle Get() const { return handle_; }
  bool Valid() const { return handle_ != kNullHandle; }
  // Takes `handle`, closing the one held before.
  void Reset(Handle handle) {
    if (handle_ != kNullHandle) threads_->CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  ThreadServices* threads_;
  Handle handle_ = kNullHandle;
};

}  // namespace fwu
