// Entry point of the test build: the program's Win32 services over the stand-in storage stack,
// whose drives are simulated, so that the NT-family roads run under Wine without a drive.
#include "hosts/win32/win32_program.h"
#include "platform/win32/windows_api.h"
#include "tests/windows/stand_ins/stand_in_storage_devices.h"

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*commandLine*/,
                   int /*show*/) {
  fwu::stand_in::StandInStorageDevices storage;
  return fwu::win32::RunWin32Program(storage);
}
