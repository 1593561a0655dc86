// The program's entry point: the Win32 services, one Platform, and the program's run over it.
// The bench's test build (FWU_STAND_IN_STORAGE) pairs the same services with the stand-in
// storage stack, whose drives are simulated.
#include "app/program.h"
#include "platform/platform.h"
#include "platform/win32/win_aspi_layer.h"
#include "platform/win32/win_registry_store.h"
#include "platform/win32/win_restart.h"
#include "platform/win32/win_storage_devices.h"
#include "platform/win32/win_system_services.h"
#include "platform/win32/win_thread_services.h"
#include "platform/win32/windows_api.h"

#if FWU_STAND_IN_STORAGE
#include "platform/win32/bench/stand_in_storage_devices.h"
#endif

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*commandLine*/,
                   int /*show*/) {
  fwu::win32::WinSystemServices system;
  fwu::win32::WinThreadServices threads;
  fwu::win32::WinRegistryStore registry;
#if FWU_STAND_IN_STORAGE
  fwu::win32::StandInStorageDevices storage;
#else
  fwu::win32::WinStorageDevices storage;
#endif
  fwu::win32::WinAspiLayer aspi;
  fwu::win32::WinRestart restart;
  fwu::Platform platform{system, threads, registry, storage, aspi, restart};
  return fwu::RunProgram(platform);
}
