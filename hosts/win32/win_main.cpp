// The program's entry point: the Win32 services over the system's storage stack.
#include "hosts/win32/win32_program.h"
#include "platform/win32/win_storage_devices.h"
#include "platform/win32/windows_api.h"

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*commandLine*/,
                   int /*show*/) {
  fwu::win32::WinStorageDevices storage;
  return fwu::win32::RunWin32Program(storage);
}
