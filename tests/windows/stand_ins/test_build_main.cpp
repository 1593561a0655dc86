// Entry point of the test builds: the program's Win32 services, built from the program's sources,
// with what the Wine cases replaces. FWU_STAND_IN_STORAGE 1 puts the stand-in storage stack,
// whose drives are simulated, under the pass-through transport, so that the NT-family roads run
// under Wine without a drive (0 keeps the system's, for the 9x family's stand-in ASPI layer).
// FWU_SLEEP_DIVISOR above 1 shortens every wait of the program by that factor.
#include "hosts/win32/win32_program.h"
#include "platform/win32/win_storage_devices.h"
#include "platform/win32/win_system_services.h"
#include "platform/win32/windows_api.h"
#include "tests/windows/stand_ins/scaled_time_system_services.h"
#include "tests/windows/stand_ins/stand_in_storage_devices.h"

#ifndef FWU_STAND_IN_STORAGE
#define FWU_STAND_IN_STORAGE 1
#endif
#ifndef FWU_SLEEP_DIVISOR
#define FWU_SLEEP_DIVISOR 1
#endif

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*commandLine*/,
                   int /*show*/) {
#if FWU_STAND_IN_STORAGE
  fwu::stand_in::StandInStorageDevices storage;
#else
  fwu::win32::WinStorageDevices storage;
#endif
  fwu::win32::WinSystemServices system;
  fwu::stand_in::ScaledTimeSystemServices scaled(system, FWU_SLEEP_DIVISOR);
  return fwu::win32::RunWin32Program(storage, scaled);
}
