// The text form of a programmed drive fault, one parser for every place that takes one: ./run's
// --drive-fault ("DRIVE:COMMAND:N[:KIND]") and the boundary drive's placeholder files
// ("COMMAND:N[:KIND]"). The Nth command COMMAND the drive receives fails with KIND.
//
//   COMMAND  INQUIRY, TEST_UNIT_READY, START_STOP_UNIT, READ_10, PREVENT_ALLOW_MEDIUM_REMOVAL,
//            SEND_DIAGNOSTIC, RECEIVE_DIAGNOSTIC_RESULTS (any case), or an operation code 0xNN
//   N        from 1, counted over every run of the drive
//   KIND     check                 CHECK CONDITION, hardware error 4/00h/00h
//            check=K/AA/QQ         CHECK CONDITION with that sense key, ASC and ASCQ (hex)
//            busy                  status 08h BUSY, no sense data
//            silent                no answer: the host's time-out ends the command
//            unit-attention[=AA/QQ] CHECK CONDITION, sense key 6, 28h/00h unless given
//            (none)                CHECK CONDITION, hardware error 4/44h/00h, internal target
//                                  failure: what --drive-fault has always meant
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sim/sim_drive.h"

namespace fwu::sim {

struct DriveFaultSpec {
  std::optional<size_t> drive;  // only in the form with a drive index (from 0)
  uint8_t opcode = 0;
  int occurrence = 1;  // the Nth command with this operation code, from 1
  DriveFault::Kind kind = DriveFault::Kind::kCheckCondition;
  uint8_t scsiStatus = kScsiCheckCondition;
  uint8_t senseKey = kSenseHardwareError;
  uint8_t asc = 0x44;
  uint8_t ascq = 0x00;
  bool operator==(const DriveFaultSpec&) const = default;
};

enum class FaultSpecForm {
  kWithDrive,     // DRIVE:COMMAND:N[:KIND] (./run)
  kWithoutDrive,  // COMMAND:N[:KIND] (a drive of its own, as a placeholder file describes it)
};

struct DriveFaultSpecParse {
  std::optional<DriveFaultSpec> spec;
  std::string error;  // empty when `spec` holds the fault
};

DriveFaultSpecParse ParseDriveFaultSpec(std::string_view text, FaultSpecForm form);

// The fault to add to a drive that has already received `seen` commands with the spec's
// operation code (in earlier runs); none once the Nth command has gone by.
std::optional<DriveFault> MakeDriveFault(const DriveFaultSpec& spec, int seen = 0);

// The operation code a command name or "0xNN" stands for, and the name of an operation code
// ("SEND_DIAGNOSTIC", else "0xNN").
std::optional<uint8_t> DriveCommandOpcode(std::string_view name);
std::string DriveCommandName(uint8_t opcode);

}  // namespace fwu::sim
