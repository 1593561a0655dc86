// Optical drives on Linux behind the pass-through transport's drive letters. Each device path
// given (a /dev/sr* or /dev/sg* node, or a stand-in file) is shown to the transport as one drive
// letter, in order from A, so that "\\.\A:" opens the first of them; DeviceIoControl carries the
// pass-through request as one ioctl(SG_IO) on it. The last error is an errno value.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/request_failure.h"
#include "platform/linux/unique_fd.h"
#include "platform/storage_devices.h"

namespace fwu::linux_platform {

class LinuxStorageDevices : public StorageDevices {
 public:
  static constexpr size_t kMaxDevices = 26;

  // Devices past the 26th have no letter and are not reached. `nodePaths`, one per device when
  // given, are the files the commands go to (a block device's generic SCSI node); a device
  // without one (an empty path) is reached through its own path.
  explicit LinuxStorageDevices(std::vector<std::string> devicePaths,
                               std::vector<std::string> nodePaths = {});

  // The device behind a drive letter, or behind the first two characters of a device entry.
  std::optional<std::string> PathOf(char letter) const;
  std::optional<char> LetterOf(const std::string& path) const;
  const std::vector<std::string>& Paths() const { return paths_; }
  // The file the letter's commands go to.
  std::optional<std::string> NodeOf(char letter) const;
  // The letter's drive is left alone: no scan sees it and no command reaches it.
  void Exclude(char letter) {
    if (PathOf(letter)) excluded_[static_cast<size_t>(letter - 'A')] = true;
  }
  // Every request's time-out this many times shorter (a test build's, whose waits are shorter
  // too); 1 keeps the transport's own.
  void SetTimeoutDivisor(uint32_t divisor) { timeoutDivisor_ = divisor == 0 ? 1 : divisor; }

  // Opens the node of `letter` exclusively and keeps it open until Release: while it is held,
  // every CreateFile of that letter uses this open file (an exclusive open would refuse a second
  // one, also from this process). 0 on success, else the errno of the open (EBUSY when another
  // program has a generic SCSI node open, or a block device is mounted or claimed).
  int Hold(char letter);
  void Release(char letter);

  uint32_t GetDriveType(const char* rootPath) override;
  Handle CreateFile(const char* path, uint32_t access, uint32_t shareMode,
                    uint32_t creationDisposition, uint32_t flags) override;
  // IOCTL_SCSI_PASS_THROUGH_DIRECT: the block's header, sense buffer and data as SG_IO carries
  // them. IOCTL_SCSI_GET_CAPABILITIES: the largest transfer the kernel takes for the device
  // (BLKSECTGET); refused (ENOTTY) where the kernel cannot tell.
  bool DeviceIoControl(Handle device, uint32_t controlCode, void* inBuffer, uint32_t inSize,
                       void* outBuffer, uint32_t outSize, uint32_t& bytesReturned) override;
  bool CloseHandle(Handle device) override;
  uint32_t GetLastError() override { return lastError_; }

  size_t OpenHandles() const { return handles_.size(); }

  // The last request to the device of `letter` that did not end well (a refused open, a failed
  // ioctl, a status other than GOOD), until ForgetFailure; the worker thread's requests too.
  std::optional<RequestFailure> LastFailure(char letter) const;
  void ForgetFailure(char letter);
  // Called, on the thread that sent it, as soon as a request has had no answer in its time-out.
  void OnTimeout(std::function<void(const RequestFailure&)> listener) {
    onTimeout_ = std::move(listener);
  }

 private:
  bool Fail(int error) {
    lastError_ = static_cast<uint32_t>(error);
    return false;
  }
  void Record(RequestFailure failure, char letter);
  bool PassThrough(char letter, int fd, void* inBuffer, uint32_t inSize, void* outBuffer,
                   uint32_t outSize, uint32_t& bytesReturned);
  bool Capabilities(int fd, void* outBuffer, uint32_t outSize, uint32_t& bytesReturned);

  std::vector<std::string> paths_;
  std::vector<std::string> nodes_;
  std::vector<bool> excluded_ = std::vector<bool>(kMaxDevices, false);
  uint32_t timeoutDivisor_ = 1;
  std::map<char, UniqueFd> held_;
  struct OpenFile {
    UniqueFd fd;
    char letter = 0;
  };
  std::map<Handle, OpenFile> handles_;
  mutable std::mutex failuresMutex_;
  std::map<char, RequestFailure> failures_;
  std::function<void(const RequestFailure&)> onTimeout_;
  Handle nextHandle_ = 0x100;
  uint32_t lastError_ = 0;
};

// Opens a device as the transport does: read and write, without waiting for a medium.
int OpenDevice(const std::string& path, bool exclusive);

}  // namespace fwu::linux_platform
