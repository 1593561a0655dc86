#include "hosts/win32/win32_program.h"

#include "app/program.h"
#include "platform/platform.h"
#include "platform/win32/win_aspi_layer.h"
#include "platform/win32/win_dialog_host.h"
#include "platform/win32/win_registry_store.h"
#include "platform/win32/win_restart.h"
#include "platform/win32/win_system_services.h"
#include "platform/win32/win_thread_services.h"

namespace fwu::win32 {

int RunWin32Program(StorageDevices& storage) {
  WinSystemServices system;
  return RunWin32Program(storage, system);
}

int RunWin32Program(StorageDevices& storage, SystemServices& system) {
  WinThreadServices threads;
  WinRegistryStore registry;
  WinAspiLayer aspi;
  WinRestart restart;
  WinDialogHost dialogs;
  Platform platform{system, threads, registry, storage, aspi, restart, &dialogs};
  return RunProgram(platform);
}

}  // namespace fwu::win32
