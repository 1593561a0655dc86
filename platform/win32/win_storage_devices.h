// StorageDevices over GetDriveTypeA, CreateFileA and DeviceIoControl: the storage driver of the
// NT family carries out the SCSI pass-through requests.
#pragma once

#include "platform/storage_devices.h"

namespace fwu::win32 {

class WinStorageDevices : public StorageDevices {
 public:
  uint32_t GetDriveType(const char* rootPath) override;
  Handle CreateFile(const char* path, uint32_t access, uint32_t shareMode,
                    uint32_t creationDisposition, uint32_t flags) override;
  bool DeviceIoControl(Handle device, uint32_t controlCode, void* inBuffer, uint32_t inSize,
                       void* outBuffer, uint32_t outSize, uint32_t& bytesReturned) override;
  bool CloseHandle(Handle device) override;
  uint32_t GetLastError() override;
};

}  // namespace fwu::win32
