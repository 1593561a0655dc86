#include "hosts/linux/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

namespace fwu::linux_tool {

namespace {

constexpr int kRetryMs = 20;

// Makes the lock's folder and its parents, each readable by everyone (the list probes them).
int MakeFolder(const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return 0;
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    if (const int parent = MakeFolder(folder.parent_path()); parent != 0) return parent;
  }
  if (::mkdir(folder.c_str(), 0755) != 0) return errno == EEXIST ? 0 : errno;
  ::chmod(folder.c_str(), 0755);  // whatever the umask
  return 0;
}

// The lock's folder, not through a link, and only when it is the tool's own: owned by root or
// by this user, and writable by no one else. /run/lock is writable by everyone; a folder that
// another user made there would let them hold the locks, or lead the files elsewhere.
linux_platform::UniqueFd OpenFolder(const std::string& folder, int& error) {
  linux_platform::UniqueFd fd(
      ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) {
    error = errno;
    return fd;
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) {
    error = errno;
    return linux_platform::UniqueFd();
  }
  if ((info.st_uid != 0 && info.st_uid != ::geteuid()) ||
      (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    error = EPERM;
    return linux_platform::UniqueFd();
  }
  error = 0;
  return fd;
}

}  // namespace

RunLock RunLock::Exclusive(const std::string& path, int waitMs) {
  RunLock lock;
  const std::filesystem::path file(path);
  int error = MakeFolder(file.parent_path());
  const linux_platform::UniqueFd folder =
      error == 0 ? OpenFolder(file.parent_path().string(), error) : linux_platform::UniqueFd();
  if (error != 0) {
    lock.state_ = State::kFailed;
    lock.error_ = error;
    return lock;
  }
  lock.fd_ = linux_platform::UniqueFd(::openat(folder.Get(), file.filename().c_str(),
                                               O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!lock.fd_.Valid()) {
    lock.state_ = State::kFailed;
    lock.error_ = errno;
    return lock;
  }
  ::fchmod(lock.fd_.Get(), 0644);  // whatever the umask: the list of any user probes it
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (::flock(lock.fd_.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      lock.state_ = State::kFailed;
      lock.error_ = errno;
      lock.fd_.Reset();
      return lock;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      lock.state_ = State::kBusy;
      lock.fd_.Reset();
      return lock;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
  }
  lock.state_ = State::kHeld;
  return lock;
}

RunLock RunLock::Shared(const std::string& path) {
  RunLock lock;
  // A folder that is not the tool's own holds no real run's lock: no update can run with it.
  const std::filesystem::path file(path);
  int error = 0;
  const linux_platform::UniqueFd folder = OpenFolder(file.parent_path().string(), error);
  if (error != 0) {
    lock.state_ = error == ENOENT || error == EPERM ? State::kAbsent : State::kFailed;
    lock.error_ = error;
    return lock;
  }
  lock.fd_ = linux_platform::UniqueFd(
      ::openat(folder.Get(), file.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!lock.fd_.Valid()) {
    lock.state_ = errno == ENOENT ? State::kAbsent : State::kFailed;
    lock.error_ = errno;
    return lock;
  }
  if (::flock(lock.fd_.Get(), LOCK_SH | LOCK_NB) != 0) {
    lock.state_ = errno == EWOULDBLOCK ? State::kBusy : State::kFailed;
    lock.error_ = errno;
    lock.fd_.Reset();
    return lock;
  }
  lock.state_ = State::kHeld;
  return lock;
}

}  // namespace fwu::linux_tool
