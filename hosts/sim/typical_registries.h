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
// What differs on the same two machines when those settings are already as the update needs
// them (a machine that needs no change): imported over the typical registry of the family.
extern const char kPreparedWindowsXpChanges[];
extern const char kPreparedWindows98Changes[];
// What a 64-bit Windows 7 or 10 adds to those keys: HKEY_LOCAL_MACHINE\SOFTWARE in its 64-bit
// form and, under Wow6432Node, in the form that 32-bit programs see. The disc-drive keys of those
// systems are taken to be the XP machine's.
extern const char kWindows64BitSoftware[];

}  // namespace fwu::sim
