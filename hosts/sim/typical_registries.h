// Registries of typical machines, in the registry editor's export format: what a simulated PC
// starts with, and what the device configuration tests work on.
#pragma once

namespace fwu::sim {

// A Windows XP machine with one IDE controller, two channels, a CD-ROM class, and a drive whose
// settings need the preparation: DMA detection on, Ultra DMA timings, autorun on.
extern const char kWindowsXpRegistry[];
// A Windows 98 machine whose SCSI-enumerated drive, IDE controller and SCSI adapter have
// autorun and DMA flags set.
extern const char kWindows98Registry[];
// The same two machines with those settings already as the update needs them: a machine that
// needs no change.
extern const char kPreparedWindowsXpRegistry[];
extern const char kPreparedWindows98Registry[];

}  // namespace fwu::sim
