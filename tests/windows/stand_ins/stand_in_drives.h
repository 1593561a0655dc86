// The simulated drives of the Wine stand-ins, as a Wine case describes them: a list of entries
// separated by commas or blanks, each "[LETTER:]REVISION:HWCODE[/fail-page=N]", for example
// "D:1016:iq", "1018:iq,1016:ir" or "E:1016:iq/fail-page=2" (a drive that refuses the second data
// page of a firmware transfer). The stand-in ASPI layer puts its drives on host adapter 0 at target
// ids 0, 1, ... in the order given and ignores letters; the stand-in storage stack needs a letter
// for each. The list comes from the environment variable FWU_STANDIN_DRIVES, or when that is unset,
// from the file fwu_standin_drives.txt beside the stand-in (the DLL or the test build).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/sim/sim_drive.h"

namespace fwu::stand_in {

inline constexpr char kStandInDrivesVariable[] = "FWU_STANDIN_DRIVES";
inline constexpr char kStandInDrivesFile[] = "fwu_standin_drives.txt";

struct StandInDrive {
  char letter = 0;  // 'A' to 'Z', or 0 when the entry names none
  sim::DriveIdentity identity;
  int failingPage = 0;  // 1 to 4: the data page the drive refuses; 0: none
};

// The name of the drive's entry `index` of its list, the same in every process with that list:
// its letter (or its place in the list) and its configured revision and hardware code.
std::string StandInDriveKey(const StandInDrive& drive, size_t index);

struct StandInDriveList {
  std::vector<StandInDrive> drives;
  std::string error;  // empty when the whole list was understood
};

// Parses a list; on the first bad entry the result holds no drive and says which entry is bad.
StandInDriveList ParseStandInDrives(const std::string& text);

// The list from the environment, or from the file in `directory` (with a trailing backslash).
// Neither present: no drive and no error.
StandInDriveList LoadStandInDrives(const std::string& directory);

}  // namespace fwu::stand_in
