// What a stand-in drive does with the pages of a firmware update: the same as the simulated PC's
// drive (SimFirmwareUpdate), which accepts the program's banks and then reports the installed
// bank's version as its revision. A stand-in lives only as long as the process that loaded it,
// while a real drive keeps its firmware across restarts; so the revision each drive installed is
// kept in a file, and the next process that has the same drive reads it back. A drive can also
// be told to refuse one of the transfer pages. Plain C++ (the state file through the standard
// library), so that the Wine cases' native predictions use it too.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hosts/sim/sim_firmware_update.h"
#include "platform/sim/sim_drive.h"

namespace fwu::stand_in {

// Beside the stand-in (the DLL or the test build), as fwu_standin_drives.txt is.
inline constexpr char kStandInFirmwareFile[] = "fwu_standin_firmware.txt";

// What a refused transfer page answers (the drive's own rule, SimFirmwareUpdate::RefuseDataPage).
using sim::kRefusedPageAsc;

class StandInFirmware {
 public:
  // `stateFile` holds one "KEY REVISION" line per drive that installed a bank; an empty name
  // keeps the revisions in memory only.
  explicit StandInFirmware(std::string stateFile);
  ~StandInFirmware();
  StandInFirmware(const StandInFirmware&) = delete;
  StandInFirmware& operator=(const StandInFirmware&) = delete;

  // Takes over the update pages of `drive`, whose configuration `key` names (the same key in
  // every process that has this drive): the drive reports the revision it last installed, and
  // every bank it installs from now on is written to the state file. `failingPage` 1 to 4
  // refuses that data page of every transfer; 0 refuses none.
  void Attach(sim::SimDrive& drive, const std::string& key, int failingPage);

  // What went wrong with the state file (a line that could not be read, a file that could not be
  // written); empty when nothing did. The revisions stay in force for this process either way.
  const std::string& Error() const { return error_; }

 private:
  struct Drive;
  sim::CommandResult HandlePage(Drive& drive, sim::SimDrive& target, const uint8_t* page,
                                uint32_t length);
  void Load();
  void Save();

  std::string stateFile_;
  std::map<std::string, std::string> revisions_;
  std::vector<sim::KnownFirmware> known_;
  std::vector<std::unique_ptr<Drive>> drives_;
  std::string error_;
};

}  // namespace fwu::stand_in
