// Registries of typical machines, as data, for the device configuration tests.
#pragma once

#include <memory>
#include <string>

#include "journal_view.h"
#include "platform/sim/sim_registry_store.h"
#include "platform/sim/sim_restart.h"
#include "sysprep/device_configuration.h"

namespace fwu::test {

// The typical registries of hosts/sim/typical_registries.h in a store of their family.
std::unique_ptr<sim::SimRegistryStore> MakeXpRegistry();
std::unique_ptr<sim::SimRegistryStore> Make98Registry();

// Keys of the fixtures that the tests look at.
inline const std::string kIde =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96A-E325-11CE-BFC1-08002BE10318}";
inline const std::string kAtapi = "SYSTEM\\CurrentControlSet\\Services\\atapi\\Parameters";
inline const std::string kCdrom = "SYSTEM\\CurrentControlSet\\Services\\Cdrom";
inline const std::string kHdc = "System\\CurrentControlSet\\Services\\Class\\hdc";

// A machine's registry with the device configuration of the program over it.
struct Machine {
  explicit Machine(std::unique_ptr<sim::SimRegistryStore> store)
      : registry(std::move(store)),
        config(*registry, restart, !registry->NineXFamily(), kAppName) {}
  std::unique_ptr<sim::SimRegistryStore> registry;
  sim::RestartState restartState;
  sim::SimRestart restart{restartState};
  DeviceConfiguration config;
};

}  // namespace fwu::test
