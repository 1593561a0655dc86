// What a boundary drive keeps between processes, in PLACEHOLDER.state: one "key value" a line.
//
//   revision 1018             the installed firmware's revision
//   boot 3                    the boot of the Wine prefix the drive last powered on in
//   unit-attention 29/00      a UNIT ATTENTION waiting to be reported (ASC/ASCQ), or none
//   medium 1                  a disc in the drive
//   prevent-removal 0         PREVENT ALLOW MEDIUM REMOVAL's prevent bit
//   diagnostic-result HEX     what RECEIVE DIAGNOSTIC RESULTS returns next, or -
//   update-stage idle         idle, prepared, ready or receiving, with
//   update-chunks 0           the chunks received (their bytes in PLACEHOLDER.received)
//   count 1d 7                commands received with that operation code (the faults count them)
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "hosts/sim/sim_firmware_update.h"
#include "platform/sim/sim_drive.h"

namespace fwu::boundary {

inline constexpr char kStateHeader[] = "# fwu boundary drive state";

struct DriveState {
  std::string revision;
  uint64_t boot = 0;
  sim::SimDrive::Condition condition;
  sim::SimFirmwareUpdate::Stage stage = sim::SimFirmwareUpdate::Stage::kIdle;
  uint32_t chunks = 0;
  std::map<uint8_t, int> counts;
  bool operator==(const DriveState&) const = default;
};

std::string FormatDriveState(const DriveState& state);

struct DriveStateParse {
  std::optional<DriveState> state;
  std::string error;  // "line N: ..." for a damaged file
};
DriveStateParse ParseDriveState(std::string_view text);

}  // namespace fwu::boundary
