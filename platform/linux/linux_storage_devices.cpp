#include "platform/linux/linux_storage_devices.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/linux/sg_request.h"
#include "platform/scsi_pass_through.h"

namespace fwu::linux_platform {

int OpenDevice(const std::string& path, bool exclusive) {
  int flags = O_RDWR | O_NONBLOCK | O_CLOEXEC;
  if (exclusive) flags |= O_EXCL;  // block devices: refused while mounted or claimed
  return ::open(path.c_str(), flags);
}

LinuxStorageDevices::LinuxStorageDevices(std::vector<std::string> devicePaths,
                                         std::vector<std::string> nodePaths)
    : paths_(std::move(devicePaths)), nodes_(std::move(nodePaths)) {
  if (paths_.size() > kMaxDevices) paths_.resize(kMaxDevices);
  nodes_.resize(paths_.size());
}

std::optional<std::string> LinuxStorageDevices::NodeOf(char letter) const {
  const auto path = PathOf(letter);
  if (!path) return std::nullopt;
  const std::string& node = nodes_[static_cast<size_t>(letter - 'A')];
  return node.empty() ? *path : node;
}

std::optional<std::string> LinuxStorageDevices::PathOf(char letter) const {
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  const auto index = static_cast<size_t>(letter - 'A');
  if (index >= paths_.size()) return std::nullopt;
  return paths_[index];
}

std::optional<char> LinuxStorageDevices::LetterOf(const std::string& path) const {
  for (size_t i = 0; i < paths_.size(); ++i) {
    if (paths_[i] == path) return static_cast<char>('A' + i);
  }
  return std::nullopt;
}

int LinuxStorageDevices::Hold(char letter) {
  const auto path = NodeOf(letter);
  if (!path) return ENOENT;
  if (held_.contains(letter)) return 0;
  UniqueFd fd(OpenDevice(*path, true));
  if (!fd.Valid()) return errno;
  held_[letter] = std::move(fd);
  return 0;
}

void LinuxStorageDevices::Release(char letter) {
  held_.erase(letter);
}

uint32_t LinuxStorageDevices::GetDriveType(const char* rootPath) {
  if (rootPath == nullptr || rootPath[0] == '\0' || rootPath[1] != ':') return win::kDriveNoRootDir;
  const char letter = rootPath[0];
  if (!PathOf(letter) || excluded_[static_cast<size_t>(letter - 'A')]) return win::kDriveNoRootDir;
  return win::kDriveCdrom;
}

Handle LinuxStorageDevices::CreateFile(const char* path, uint32_t /*access*/,
                                       uint32_t /*shareMode*/, uint32_t creationDisposition,
                                       uint32_t /*flags*/) {
  // Only "\\.\X:" names a device here.
  if (path == nullptr || std::strlen(path) != 6 || std::strncmp(path, "\\\\.\\", 4) != 0 ||
      path[5] != ':' || creationDisposition != win::kOpenExisting) {
    Fail(ENOENT);
    return kInvalidHandleValue;
  }
  const char letter = path[4];
  const auto device = NodeOf(letter);
  if (!device) {
    Fail(ENOENT);
    return kInvalidHandleValue;
  }
  if (excluded_[static_cast<size_t>(letter - 'A')]) {
    Fail(EBUSY);
    return kInvalidHandleValue;
  }
  const auto held = held_.find(letter);
  UniqueFd fd(held != held_.end() ? ::fcntl(held->second.Get(), F_DUPFD_CLOEXEC, 0)
                                  : OpenDevice(*device, false));
  if (!fd.Valid()) {
    const int error = errno;
    RequestFailure failure;
    failure.open = true;
    failure.error = error;
    Record(failure, letter);
    Fail(error);
    return kInvalidHandleValue;
  }
  const Handle handle = nextHandle_++;
  handles_[handle] = OpenFile{std::move(fd), letter};
  lastError_ = 0;
  return handle;
}

bool LinuxStorageDevices::DeviceIoControl(Handle device, uint32_t controlCode, void* inBuffer,
                                          uint32_t inSize, void* outBuffer, uint32_t outSize,
                                          uint32_t& bytesReturned) {
  bytesReturned = 0;
  const auto found = handles_.find(device);
  if (found == handles_.end()) return Fail(EBADF);
  switch (controlCode) {
    case win::kIoctlScsiPassThroughDirect:
      return PassThrough(found->second.letter, found->second.fd.Get(), inBuffer, inSize, outBuffer,
                         outSize, bytesReturned);
    case win::kIoctlScsiGetCapabilities:
      return Capabilities(found->second.fd.Get(), outBuffer, outSize, bytesReturned);
    default:
      return Fail(EINVAL);
  }
}

std::optional<RequestFailure> LinuxStorageDevices::LastFailure(char letter) const {
  std::lock_guard lock(failuresMutex_);
  const auto found = failures_.find(letter);
  if (found == failures_.end()) return std::nullopt;
  return found->second;
}

void LinuxStorageDevices::ForgetFailure(char letter) {
  std::lock_guard lock(failuresMutex_);
  failures_.erase(letter);
}

void LinuxStorageDevices::Record(RequestFailure failure, char letter) {
  failure.device = PathOf(letter).value_or("");
  {
    std::lock_guard lock(failuresMutex_);
    failures_[letter] = failure;
  }
  if (failure.TimedOut() && onTimeout_) onTimeout_(failure);
}

bool LinuxStorageDevices::PassThrough(char letter, int fd, void* inBuffer, uint32_t inSize,
                                      void* outBuffer, uint32_t outSize, uint32_t& bytesReturned) {
  // The transport hands one block as input and output; anything else is not its request.
  if (inBuffer == nullptr || inBuffer != outBuffer || inSize != outSize ||
      inSize < sizeof(ScsiPassThroughDirect)) {
    return Fail(EINVAL);
  }
  auto& header = *static_cast<ScsiPassThroughDirect*>(inBuffer);
  if (header.Length != sizeof(ScsiPassThroughDirect)) return Fail(EINVAL);
  sg_io_hdr io{};
  if (!BuildSgRequest(header, inSize, io)) return Fail(EINVAL);
  io.timeout = std::max(io.timeout / timeoutDivisor_, 1u);
  const auto start = std::chrono::steady_clock::now();
  const int ioctlResult = ::ioctl(fd, SG_IO, &io);
  const int ioctlError = ioctlResult != 0 ? errno : 0;
  RequestFailure failure;
  failure.opcode = header.Cdb[0];
  failure.timeoutMs = io.timeout;
  failure.elapsedMs = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - start)
                                                .count());
  const int error = ioctlResult != 0 ? ioctlError : ApplySgAnswer(io, header);
  if (error != 0) {
    failure.error = error;
    Record(failure, letter);
    return Fail(error);
  }
  if (header.ScsiStatus != 0) {
    failure.scsiStatus = header.ScsiStatus;
    if (header.SenseInfoOffset < inSize) {
      failure.senseLength = static_cast<uint8_t>(std::min<size_t>(
          {header.SenseInfoLength, failure.sense.size(), inSize - header.SenseInfoOffset}));
      std::memcpy(failure.sense.data(),
                  static_cast<const uint8_t*>(inBuffer) + header.SenseInfoOffset,
                  failure.senseLength);
    }
    Record(failure, letter);
  }
  bytesReturned = sizeof(ScsiPassThroughDirect);
  lastError_ = 0;
  return true;
}

bool LinuxStorageDevices::Capabilities(int fd, void* outBuffer, uint32_t outSize,
                                       uint32_t& bytesReturned) {
  if (outBuffer == nullptr || outSize < sizeof(IoScsiCapabilities)) return Fail(EINVAL);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return Fail(errno);
  uint32_t maximum = 0;
  if (S_ISBLK(info.st_mode)) {
    unsigned short sectors = 0;  // the block layer's answer: 512-byte sectors per request
    if (::ioctl(fd, BLKSECTGET, &sectors) != 0) return Fail(errno);
    maximum = uint32_t{sectors} * 512u;
  } else if (S_ISCHR(info.st_mode)) {
    int bytes = 0;  // the sg driver's answer: bytes per request
    if (::ioctl(fd, BLKSECTGET, &bytes) != 0) return Fail(errno);
    maximum = bytes > 0 ? static_cast<uint32_t>(bytes) : 0;
  } else {
    return Fail(ENOTTY);
  }
  IoScsiCapabilities capabilities{};
  capabilities.Length = sizeof capabilities;
  capabilities.MaximumTransferLength = maximum;
  std::memcpy(outBuffer, &capabilities, sizeof capabilities);
  bytesReturned = sizeof capabilities;
  lastError_ = 0;
  return true;
}

bool LinuxStorageDevices::CloseHandle(Handle device) {
  if (handles_.erase(device) == 0) return Fail(EBADF);
  return true;
}

}  // namespace fwu::linux_platform
