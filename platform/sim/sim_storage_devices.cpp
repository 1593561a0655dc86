#include "platform/sim/sim_storage_devices.h"

#include <cctype>
#include <cstring>

namespace fwu::sim {

namespace {
constexpr uint32_t kErrorInvalidName = 123;

// 'A'..'Z' for a letter in either case, else 0.
char NormalizeLetter(char letter) {
  const auto upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  return upper >= 'A' && upper <= 'Z' ? upper : 0;
}

int64_t OffsetWithin(const void* pointer, const void* buffer, uint32_t size) {
  if (pointer == nullptr || buffer == nullptr) return -1;
  const auto p = reinterpret_cast<uintptr_t>(pointer);
  const auto b = reinterpret_cast<uintptr_t>(buffer);
  if (p < b || p - b >= size) return -1;
  return static_cast<int64_t>(p - b);
}
}  // namespace

SimStorageDevices::SimStorageDevices(VirtualScheduler& scheduler, SimSystemServices& system)
    : scheduler_(scheduler), system_(system) {}

DriveLetter& SimStorageDevices::Letter(char letter) {
  return letters_[NormalizeLetter(letter)];
}

uint32_t SimStorageDevices::GetDriveType(const char* rootPath) {
  ++driveTypeQueries_;
  // "X:" or "X:\".
  if (rootPath == nullptr) return win::kDriveNoRootDir;
  const size_t length = std::strlen(rootPath);
  if ((length != 2 && !(length == 3 && rootPath[2] == '\\')) || rootPath[1] != ':')
    return win::kDriveNoRootDir;
  const char letter = NormalizeLetter(rootPath[0]);
  auto it = letters_.find(letter);
  if (letter == 0 || it == letters_.end()) return win::kDriveNoRootDir;
  return it->second.driveType;
}

Handle SimStorageDevices::CreateFile(const char* path, uint32_t /*access*/, uint32_t /*shareMode*/,
                                     uint32_t /*creationDisposition*/, uint32_t /*flags*/) {
  // Only the device form "\\.\X:" names a drive-letter device.
  if (path == nullptr || std::strlen(path) != 6 || std::strncmp(path, "\\\\.\\", 4) != 0 ||
      path[5] != ':' || NormalizeLetter(path[4]) == 0) {
    system_.SetLastError(kErrorInvalidName);
    return kInvalidHandleValue;
  }
  const char letter = NormalizeLetter(path[4]);
  auto it = letters_.find(letter);
  if (it == letters_.end()) {
    system_.SetLastError(win::kErrorFileNotFound);
    return kInvalidHandleValue;
  }
  if (it->second.openError) {
    system_.SetLastError(*it->second.openError);
    return kInvalidHandleValue;
  }
  const Handle handle = nextHandle_;
  nextHandle_ += 4;
  handles_[handle] = letter;
  system_.SetLastError(win::kErrorSuccess);
  return handle;
}

bool SimStorageDevices::DeviceIoControl(Handle device, uint32_t controlCode, void* inBuffer,
                                        uint32_t inSize, void* outBuffer, uint32_t outSize,
                                        uint32_t& bytesReturned) {
  bytesReturned = 0;
  auto it = handles_.find(device);
  if (it == handles_.end()) {
    system_.SetLastError(win::kErrorInvalidHandle);
    return false;
  }
  const char letter = it->second;
  const DriveLetter& config = letters_[letter];

  if (controlCode == win::kIoctlScsiPassThroughDirect) {
    PassThroughRecord record;
    record.letter = letter;
    if (inBuffer != nullptr && inSize >= sizeof record.header)
      std::memcpy(&record.header, inBuffer, sizeof record.header);
    record.inSize = inSize;
    record.outSize = outSize;
    record.dataOffset = OffsetWithin(record.header.DataBuffer, inBuffer, inSize);
    record.timeMs = scheduler_.Now();
    requests_.push_back(record);
  }

  const IoctlOutcome outcome = PassThroughDriver(config).DeviceIoControl(
      controlCode, inBuffer, inSize, outBuffer, outSize, scheduler_.Now());
  // The call is synchronous: the caller's thread is blocked while the drive works.
  if (outcome.durationMs > 0) scheduler_.Sleep(outcome.durationMs);
  if (!outcome.succeeded) {
    system_.SetLastError(outcome.error);
    return false;
  }
  bytesReturned = outcome.bytesReturned;
  return true;
}

bool SimStorageDevices::CloseHandle(Handle device) {
  if (handles_.erase(device) == 0) {
    system_.SetLastError(win::kErrorInvalidHandle);
    return false;
  }
  return true;
}

uint32_t SimStorageDevices::GetLastError() {
  return system_.GetLastError();
}

}  // namespace fwu::sim
