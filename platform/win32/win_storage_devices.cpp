#include "platform/win32/win_storage_devices.h"

#include "platform/win32/handle_cast.h"
#include "platform/win32/windows_api.h"

namespace fwu::win32 {

uint32_t WinStorageDevices::GetDriveType(const char* rootPath) {
  return ::GetDriveTypeA(rootPath);
}

Handle WinStorageDevices::CreateFile(const char* path, uint32_t access, uint32_t shareMode,
                                     uint32_t creationDisposition, uint32_t flags) {
  return FromHandle(
      ::CreateFileA(path, access, shareMode, nullptr, creationDisposition, flags, nullptr));
}

bool WinStorageDevices::DeviceIoControl(Handle device, uint32_t controlCode, void* inBuffer,
                                        uint32_t inSize, void* outBuffer, uint32_t outSize,
                                        uint32_t& bytesReturned) {
  DWORD returned = 0;
  BOOL ok = ::DeviceIoControl(ToHandle(device), controlCode, inBuffer, inSize, outBuffer, outSize,
                              &returned, nullptr);
  bytesReturned = returned;
  return ok != 0;
}

bool WinStorageDevices::CloseHandle(Handle device) {
  return ::CloseHandle(ToHandle(device)) != 0;
}

uint32_t WinStorageDevices::GetLastError() {
  return ::GetLastError();
}

}  // namespace fwu::win32
