#include "platform/sim/sim_thread_services.h"

namespace fwu::sim {

Handle SimThreadServices::CreateThreadSuspended(ThreadProcedure procedure, void* argument) {
  if (faults_.createFails) return kNullHandle;
  auto id = scheduler_.Spawn([procedure, argument] { return procedure(argument); }, true);
  Handle handle = nextHandle_++;
  handles_[handle] = id;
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
  if (faults_.resumeFails || it == handles_.end()) return 0xFFFFFFFF;
  return scheduler_.Resume(it->second) ? 1 : 0;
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
