// Registries of typical machines, as data, for the device configuration tests.
#pragma once

#include <memory>

#include "platform/sim/sim_registry_store.h"

namespace fwu::test {

// A Windows XP machine with one IDE controller, two channels, a CD-ROM class, and a drive whose
// settings need the preparation: DMA detection on, Ultra DMA timings, autorun on.
extern const char kWindowsXpRegistry[];
// A Windows 98 machine whose SCSI-enumerated drive, IDE controller and SCSI adapter have
// autorun and DMA flags set.
extern const char kWindows98Registry[];

std::unique_ptr<sim::SimRegistryStore> MakeXpRegistry();
std::unique_ptr<sim::SimRegistryStore> Make98Registry();

}  // namespace fwu::test
