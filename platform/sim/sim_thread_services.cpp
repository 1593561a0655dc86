#include "platform/sim/sim_thread_services.h"

namespace fwu::sim {

Handle SimThreadServices::CreateThreadSuspended(ThreadProcedure procedure, void* argument) {
  if (faults_.createFails) return kNullHandle;
  auto id = scheduler_.Spawn([procedure, argument] { return procedure(argument); }, true);
  Handle handle = nextHandle_++;
  handles_[handle] = id;
  suspendCounts_[id] = 1 + faults_.extraSuspensions;
  return handle;
}

Handle SimThreadServices::DuplicateHandle(Handle source, uint32_t /*desiredAccess*/,
                                          bool /*inheritable*/, bool /*sameAccess*/) {
  auto it = handles_.find(source);
  if (faults_.duplicateFails || it == handles_.end()) return kNullHandle;
  Handle handle = nextHandle_++;
  handles_[handle] = it->second;
  return handle;
}

uint32_t SimThreadServices::ResumeThread(Handle thread) {
  auto it = handles_.find(thread);
  ++resumeCalls_;
  if (faults_.resumeFails || it == handles_.end()) return 0xFFFFFFFF;
  // The previous suspend count; the thread runs when it drops to 0.
  auto count = suspendCounts_.find(it->second);
  if (count == suspendCounts_.end() || count->second == 0) return 0;
  const uint32_t previous = count->second--;
  if (count->second == 0) scheduler_.Resume(it->second);
  return previous;
}

bool SimThreadServices::GetExitCodeThread(Handle thread, uint32_t& exitCode) {
  auto it = handles_.find(thread);
  if (it == handles_.end()) return false;
  exitCode =
      scheduler_.IsFinished(it->second) ? scheduler_.ExitCode(it->second) : win::kStillActive;
  return true;
}

bool SimThreadServices::CloseHandle(Handle handle) {
  return handles_.erase(handle) != 0;
}

}  // namespace fwu::sim
