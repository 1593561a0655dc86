// The simulated drives of the Wine stand-ins, as a Wine case describes them: a list of entries
// separated by commas or blanks, each "[LETTER:]REVISION:HWCODE", for example "D:1016:iq" or
// "1018:iq,1016:ir". The stand-in ASPI layer puts its drives on host adapter 0 at target ids 0,
// 1, ... in the order given and ignores letters; the stand-in storage stack needs a letter for
// each. The list comes from the environment variable FWU_STANDIN_DRIVES, or when that is unset,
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
};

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
