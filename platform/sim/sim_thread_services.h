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
  // Suspensions a new thread has beyond its creation's (as if another program had suspended it
  // too): ResumeThread then returns counts above 1, and the thread runs once they are used up.
  uint32_t extraSuspensions = 0;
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
  int ResumeCalls() const { return resumeCalls_; }

 private:
  VirtualScheduler& scheduler_;
  ThreadFaults faults_;
  std::map<Handle, VirtualScheduler::ThreadId> handles_;
  // Suspend counts of the threads created suspended that have not run yet.
  std::map<VirtualScheduler::ThreadId, uint32_t> suspendCounts_;
  int resumeCalls_ = 0;
  Handle nextHandle_ = 0x2000;
};

}  // namespace fwu::sim
