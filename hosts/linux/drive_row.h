// One drive as the tool found it: what it could learn of the drive, and why not more.
#pragma once

#include <optional>
#include <string>

#include "firmware/identification.h"
#include "platform/linux/request_failure.h"

namespace fwu::linux_tool {

// The drive check's outcome, and the states in which the tool did not decide it: another run
// holds the drive (no command was sent to it), the kernel refused the device or a command to
// this user, or the drive did not answer.
enum class DriveStatus {
  kUpdateNeeded,
  kCurrent,
  kFirmwareNotSupported,
  kNotSupported,
  kPermissionNeeded,
  kNoAnswer,
  kInUse,
};

struct DriveRow {
  int index = -1;  // the device entry of DriveAccess; -1 for a device its scan could not reach
  std::string device;
  std::string vendor;  // empty: not read
  std::string model;
  std::string revision;
  std::string hardwareCode;
  QualifyOutcome outcome = QualifyOutcome::kNotSupported;
  DriveStatus status = DriveStatus::kNotSupported;
  std::string bankVersion;
  std::optional<linux_platform::RequestFailure> failure;  // why the status is not the outcome's
};

DriveStatus StatusOf(QualifyOutcome outcome);

}  // namespace fwu::linux_tool
