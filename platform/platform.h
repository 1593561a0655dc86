// The set of platform services one run of the program uses. Each service is chosen on its own,
// so a build may pair real system services with a simulated drive.
#pragma once

#include "platform/aspi_layer.h"
#include "platform/dialog_host.h"
#include "platform/registry_store.h"
#include "platform/restart.h"
#include "platform/storage_devices.h"
#include "platform/system_services.h"
#include "platform/thread_services.h"

namespace fwu {

struct Platform {
  SystemServices& system;
  ThreadServices& threads;
  RegistryStore& registry;
  StorageDevices& storage;
  AspiLayer& aspi;
  Restart& restart;
  // Modal dialogs; used by the update roads (none before they exist).
  DialogHost* dialogs = nullptr;
};

}  // namespace fwu
