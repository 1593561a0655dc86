// The program over the Win32 services: one Platform of the real system services, registry,
// ASPI layer and restart, with the storage stack the entry point gives it.
#pragma once

#include "platform/storage_devices.h"
#include "platform/system_services.h"

namespace fwu::win32 {

// Runs the program to its end and returns its exit status.
int RunWin32Program(StorageDevices& storage);
// The same over the given system services (the Wine cases' test builds wrap the real ones).
int RunWin32Program(StorageDevices& storage, SystemServices& system);

}  // namespace fwu::win32
