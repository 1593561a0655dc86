// Threads: created suspended, observed through a duplicated handle and its exit code.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace fwu {

namespace win {
inline constexpr uint32_t kThreadAllAccess = 0x1F03FF;
}

using ThreadProcedure = uint32_t (*)(void* argument);

class ThreadServices {
 public:
  virtual ~ThreadServices() = default;

  // CreateThread(default stack, procedure, argument, CREATE_SUSPENDED). kNullHandle on failure.
  virtual Handle CreateThreadSuspended(ThreadProcedure procedure, void* argument) = 0;
  // DuplicateHandle within the own process. kNullHandle on failure.
  virtual Handle DuplicateHandle(Handle source, uint32_t desiredAccess, bool inheritable,
                                 bool sameAccess) = 0;
  // ResumeThread: the previous suspend count, or 0xFFFFFFFF on failure.
  virtual uint32_t ResumeThread(Handle thread) = 0;
  // GetExitCodeThread: kStillActive (259) while the thread runs.
  virtual bool GetExitCodeThread(Handle thread, uint32_t& exitCode) = 0;
  virtual bool CloseHandle(Handle handle) = 0;
};

}  // namespace fwu
