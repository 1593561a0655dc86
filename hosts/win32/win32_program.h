// The program over the Win32 services: one Platform of the real system services, registry,
// ASPI layer and restart, with the storage stack the entry point gives it.
#pragma once

#include "platform/storage_devices.h"

namespace fwu::win32 {

// Runs the program to its end and returns its exit status.
int RunWin32Program(StorageDevices& storage);

}  // namespace fwu::win32
