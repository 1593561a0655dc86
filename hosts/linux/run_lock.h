// The machine-wide locks of qkm4806up: flock(2) on files under /run/lock/qkm4806up, which do not
// depend on who runs the tool or on the environment. The update takes the update lock (a second
// update refuses at once) and the lock of each drive it sends commands to; a list takes a drive's
// lock shared, never waits, never creates a file, and leaves a drive alone while an update holds
// it. A lock goes with its object, and with the process however it ends.
#pragma once

#include <string>

#include "platform/linux/unique_fd.h"

namespace fwu::linux_tool {

class RunLock {
 public:
  enum class State {
    kHeld,    // this run holds it
    kBusy,    // another run holds it
    kAbsent,  // shared only: no run has made the file, so none holds it
    kFailed,  // the file cannot be opened or locked: Error() tells why
  };

  // Exclusive, creating the file (and its folder, mode 0755) when missing. A lock held by
  // another run is tried again for `waitMs` (0: once).
  static RunLock Exclusive(const std::string& path, int waitMs = 0);
  // Shared, read-only: needs no write access to the file or its folder.
  static RunLock Shared(const std::string& path);

  RunLock() = default;
  State GetState() const { return state_; }
  int Error() const { return error_; }
  // Given up before the object goes.
  void Release() {
    fd_.Reset();
    state_ = State::kAbsent;
  }

 private:
  linux_platform::UniqueFd fd_;
  State state_ = State::kAbsent;
  int error_ = 0;
};

}  // namespace fwu::linux_tool
