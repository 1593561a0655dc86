// The simulated drives of the Wine stand-ins, as a Wine case describes them: a list of entries
// separated by commas or blanks, each "[LETTER:]REVISION:HWCODE[/fail-page=N]", for example
// "D:1016:iq", "1018:iq,1016:ir" or "E:1016:iq/fail-page=2" (a drive that refuses the second data
// page of a firmware transfer). The stand-in ASPI layer puts its drives on host adapter 0 at target
// ids 0, 1, ... in the order given and ignores letters; the stand-in storage stack needs a letter
// for each. The list comes from the environment variable FWU_STANDIN_DRIVES, or when that is unset,
// from the file fwu_standin_drives.txt beside the stand-in (the DLL or the test build).
//
// The drives take a few milliseconds per command unless FWU_STANDIN_TIMES (or the file
// fwu_standin_times.txt) sets durations of a real drive: entries "KIND=MILLISECONDS" separated by
// commas or blanks, KIND being "prepare" or "transfer" (the firmware update's SEND DIAGNOSTIC
// pages of function F0h or C0h), an operation code in two hexadecimal digits, or "all"; for
// example "prepare=3000,transfer=4000,1b=1500".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/sim/command_times_text.h"
#include "platform/sim/sim_drive.h"

namespace fwu::stand_in {

inline constexpr char kStandInDrivesVariable[] = "FWU_STANDIN_DRIVES";
inline constexpr char kStandInDrivesFile[] = "fwu_standin_drives.txt";
inline constexpr char kStandInTimesVariable[] = "FWU_STANDIN_TIMES";
inline constexpr char kStandInTimesFile[] = "fwu_standin_times.txt";
// The longest duration an entry may set: an hour (the times' text is platform/sim's).
inline constexpr uint32_t kLongestStandInTimeMs = sim::kLongestCommandTimeMs;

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
  sim::CommandTimes times;  // the same for every drive
  std::string error;        // empty when the whole list was understood
};

// Parses a list; on the first bad entry the result holds no drive and says which entry is bad.
StandInDriveList ParseStandInDrives(const std::string& text);

// Parses a list of durations into `times`; returns what is wrong with the first bad entry, or
// an empty text.
std::string ParseStandInTimes(const std::string& text, sim::CommandTimes& times);

// The list and the durations from the environment, or from the files in `directory` (with a
// trailing backslash). Neither present: no drive (or the drives' own durations) and no error.
StandInDriveList LoadStandInDrives(const std::string& directory);

}  // namespace fwu::stand_in
