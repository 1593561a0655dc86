// Threads of the simulated PC, run by the virtual scheduler one at a time.
#pragma once

#include <map>

#include "platform/sim/virtual_scheduler.h"
#include "platform/thread_services.h"

namespace fwu::sim {

struct ThreadFaults {
  bool createFails = false;
  bool duplicateFails = false;
  bool resumeFails = false;
};

class SimThreadServices : public ThreadServices {
 public:
  explicit SimThreadServices(VirtualScheduler& scheduler) : scheduler_(scheduler) {}

  Handle CreateThreadSuspended(ThreadProcedure procedure, void* argument) override;
  Handle DuplicateHandle(Handle source, uint32_t desiredAccess, bool inheritable,
                         bool sameAccess) override;
  uint32_t ResumeThread(Handle thread) override;
  bool GetExitCodeThread(Handle thread, uint32_t& exitCode) override;
  bool CloseHandle(Handle handle) override;

  ThreadFaults& Faults() { return faults_; }
  // The scheduler's thread behind a handle, for tests.
  VirtualScheduler::ThreadId ThreadOf(Handle handle) const { return handles_.at(handle); }
  size_t OpenHandles() const { return handles_.size(); }

 private:
  VirtualScheduler& scheduler_;
  ThreadFaults faults_;
  std::map<Handle, VirtualScheduler::ThreadId> handles_;
  Handle nextHandle_ = 0x2000;
};

}  // namespace fwu::sim
