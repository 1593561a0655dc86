// ThreadServices over CreateThread, DuplicateHandle, ResumeThread and GetExitCodeThread.
#pragma once

#include "platform/thread_services.h"

namespace fwu::win32 {

class WinThreadServices : public ThreadServices {
 public:
  Handle CreateThreadSuspended(ThreadProcedure procedure, void* argument) override;
  Handle DuplicateHandle(Handle source, uint32_t desiredAccess, bool inheritable,
                         bool sameAccess) override;
  uint32_t ResumeThread(Handle thread) override;
  bool GetExitCodeThread(Handle thread, uint32_t& exitCode) override;
  bool CloseHandle(Handle handle) override;
};

}  // namespace fwu::win32
