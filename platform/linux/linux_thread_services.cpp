#include "platform/linux/linux_thread_services.h"

#include <atomic>
#include <condition_variable>
#include <thread>
#include <vector>

namespace fwu::linux_platform {

struct LinuxThreadServices::Worker {
  std::mutex mutex;
  std::condition_variable resumed;
  uint32_t suspendCount = 1;
  std::atomic<uint32_t> exitCode{win::kStillActive};
  std::thread thread;
};

LinuxThreadServices::~LinuxThreadServices() {
  std::vector<std::shared_ptr<Worker>> workers;
  {
    const std::lock_guard lock(mutex_);
    workers = started_;
  }
  for (auto& worker : workers) {
    {
      // A thread never resumed would wait for ever: let it run to its end.
      const std::lock_guard lock(worker->mutex);
      worker->suspendCount = 0;
    }
    worker->resumed.notify_all();
    if (worker->thread.joinable() && worker->thread.get_id() != std::this_thread::get_id())
      worker->thread.join();
  }
}

Handle LinuxThreadServices::CreateThreadSuspended(ThreadProcedure procedure, void* argument) {
  auto worker = std::make_shared<Worker>();
  Worker* const raw = worker.get();
  try {
    worker->thread = std::thread([raw, procedure, argument] {
      {
        std::unique_lock lock(raw->mutex);
        raw->resumed.wait(lock, [raw] { return raw->suspendCount == 0; });
      }
      raw->exitCode.store(procedure(argument));
    });
  } catch (...) {
    return kNullHandle;
  }
  const std::lock_guard lock(mutex_);
  const Handle handle = next_++;
  started_.push_back(worker);
  handles_[handle] = std::move(worker);
  return handle;
}

std::shared_ptr<LinuxThreadServices::Worker> LinuxThreadServices::Find(Handle handle) {
  const std::lock_guard lock(mutex_);
  const auto found = handles_.find(handle);
  return found == handles_.end() ? nullptr : found->second;
}

Handle LinuxThreadServices::DuplicateHandle(Handle source, uint32_t /*desiredAccess*/,
                                            bool /*inheritable*/, bool /*sameAccess*/) {
  auto worker = Find(source);
  if (!worker) return kNullHandle;
  const std::lock_guard lock(mutex_);
  const Handle handle = next_++;
  handles_[handle] = std::move(worker);
  return handle;
}

uint32_t LinuxThreadServices::ResumeThread(Handle thread) {
  const auto worker = Find(thread);
  if (!worker) return 0xFFFFFFFF;
  uint32_t previous = 0;
  {
    const std::lock_guard lock(worker->mutex);
    previous = worker->suspendCount;
    if (worker->suspendCount > 0) --worker->suspendCount;
  }
  worker->resumed.notify_all();
  return previous;
}

bool LinuxThreadServices::GetExitCodeThread(Handle thread, uint32_t& exitCode) {
  const auto worker = Find(thread);
  if (!worker) return false;
  exitCode = worker->exitCode.load();
  return true;
}

bool LinuxThreadServices::CloseHandle(Handle handle) {
  // The thread itself stays with the services, which wait for it at the end.
  const std::lock_guard lock(mutex_);
  return handles_.erase(handle) != 0;
}

void LinuxThreadServices::Join(Handle thread) {
  const auto worker = Find(thread);
  if (!worker) return;
  if (worker->thread.joinable() && worker->thread.get_id() != std::this_thread::get_id())
    worker->thread.join();
}

}  // namespace fwu::linux_platform
