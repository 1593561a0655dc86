// Drive-letter devices of the NT family: drive type, device handle and DeviceIoControl.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace fwu {

namespace win {
inline constexpr uint32_t kDriveUnknown = 0;
inline constexpr uint32_t kDriveNoRootDir = 1;
inline constexpr uint32_t kDriveRemovable = 2;
inline constexpr uint32_t kDriveFixed = 3;
inline constexpr uint32_t kDriveRemote = 4;
inline constexpr uint32_t kDriveCdrom = 5;
inline constexpr uint32_t kDriveRamdisk = 6;

inline constexpr uint32_t kGenericRead = 0x80000000;
inline constexpr uint32_t kGenericWrite = 0x40000000;
inline constexpr uint32_t kFileShareRead = 1;
inline constexpr uint32_t kFileShareWrite = 2;
inline constexpr uint32_t kOpenExisting = 3;

inline constexpr uint32_t kIoctlScsiPassThroughDirect = 0x4D014;
inline constexpr uint32_t kIoctlScsiGetCapabilities = 0x41010;
}  // namespace win

class StorageDevices {
 public:
  virtual ~StorageDevices() = default;

  // GetDriveTypeA of a root such as "D:".
  virtual uint32_t GetDriveType(const char* rootPath) = 0;
  // CreateFileA(path, access, share, no security, disposition, flags, no template).
  // kInvalidHandleValue on failure.
  virtual Handle CreateFile(const char* path, uint32_t access, uint32_t shareMode,
                            uint32_t creationDisposition, uint32_t flags) = 0;
  // DeviceIoControl without an overlapped structure.
  virtual bool DeviceIoControl(Handle device, uint32_t controlCode, void* inBuffer, uint32_t inSize,
                               void* outBuffer, uint32_t outSize, uint32_t& bytesReturned) = 0;
  virtual bool CloseHandle(Handle device) = 0;
  // The calling thread's last error after the calls above.
  virtual uint32_t GetLastError() = 0;
};

}  // namespace fwu
