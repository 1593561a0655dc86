// Registries of typical machines, as data, for the device configuration tests.
#pragma once

#include <memory>

#include "platform/sim/sim_registry_store.h"

namespace fwu::test {

// The typical registries of platform/sim/typical_registries.h in a store of their family.
std::unique_ptr<sim::SimRegistryStore> MakeXpRegistry();
std::unique_ptr<sim::SimRegistryStore> Make98Registry();

}  // namespace fwu::test
