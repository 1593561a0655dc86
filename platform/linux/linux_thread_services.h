// Threads on Linux in the shape the program uses them: created suspended, observed through a
// handle and its exit code (kStillActive while the thread runs).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/thread_services.h"

namespace fwu::linux_platform {

class LinuxThreadServices : public ThreadServices {
 public:
  LinuxThreadServices() = default;
  // Waits for every thread it started: none outlives the services it may use.
  ~LinuxThreadServices() override;
  LinuxThreadServices(const LinuxThreadServices&) = delete;
  LinuxThreadServices& operator=(const LinuxThreadServices&) = delete;

  Handle CreateThreadSuspended(ThreadProcedure procedure, void* argument) override;
  Handle DuplicateHandle(Handle source, uint32_t desiredAccess, bool inheritable,
                         bool sameAccess) override;
  uint32_t ResumeThread(Handle thread) override;
  bool GetExitCodeThread(Handle thread, uint32_t& exitCode) override;
  bool CloseHandle(Handle handle) override;

  // Waits until the thread of `thread` has ended.
  void Join(Handle thread);

  struct Worker;

 private:
  std::shared_ptr<Worker> Find(Handle handle);

  std::mutex mutex_;
  std::map<Handle, std::shared_ptr<Worker>> handles_;
  std::vector<std::shared_ptr<Worker>> started_;
  Handle next_ = 0x1000;
};

}  // namespace fwu::linux_platform
