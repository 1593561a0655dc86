// Entry point of the fast build: the program's own Win32 services, storage stack included, built
// from the program's sources, with every wait of the program FWU_SLEEP_DIVISOR times shorter, for
// the Wine cases whose roads do not need the real timings.
#include "hosts/win32/win32_program.h"
#include "platform/win32/win_storage_devices.h"
#include "platform/win32/win_system_services.h"
#include "platform/win32/windows_api.h"
#include "tests/windows/stand_ins/scaled_time_system_services.h"

#ifndef FWU_SLEEP_DIVISOR
#define FWU_SLEEP_DIVISOR 1
#endif

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*commandLine*/,
                   int /*show*/) {
  fwu::win32::WinStorageDevices storage;
  fwu::win32::WinSystemServices system;
  fwu::stand_in::ScaledTimeSystemServices scaled(system, FWU_SLEEP_DIVISOR);
  return fwu::win32::RunWin32Program(storage, scaled);
}
