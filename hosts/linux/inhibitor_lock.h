// A logind inhibitor lock (org.freedesktop.login1.Manager.Inhibit, mode "block") on shutdown,
// sleep (suspend and hibernation), idle, the lid switch and the power key, taken over the system
// bus while the firmware is written: logind then refuses to suspend or switch the machine off,
// and ignores the lid and the power key. The lock is a file descriptor that logind watches; it
// is released when the object goes, or with the process however it ends.
#pragma once

#include <string>

#include "platform/linux/unique_fd.h"

namespace fwu::linux_tool {

class InhibitorLock {
 public:
  static constexpr char kWhat[] = "shutdown:sleep:idle:handle-lid-switch:handle-power-key";
  static constexpr char kWho[] = "qkm4806up";
  static constexpr char kWhy[] = "The drive's firmware is being written";

  // Asks logind for the lock. Without a system bus or logind, Held() is false and Failure()
  // says why.
  static InhibitorLock Take();

  bool Held() const { return fd_.Valid(); }
  const std::string& Failure() const { return failure_; }
  void Release() { fd_.Reset(); }

 private:
  linux_platform::UniqueFd fd_;
  std::string failure_;
};

}  // namespace fwu::linux_tool
