// The tool's exit statuses, one per outcome, with the words --help and the manual page give them.
#pragma once

#include <array>

#include "texts.h"

namespace fwu::linux_tool {

enum class ExitStatus : int {
  kSuccess = 0,            // list: drives listed; update: written, and the new revision read back
  kUsage = 2,              // a command line that the tool does not take
  kNoTarget = 3,           // no supported drive found, or the device named is none of them
  kFirmwareCurrent = 4,    // the drive's firmware is current: nothing to do
  kNotSupported = 5,       // not the supported model, or a firmware this tool does not update
  kNotOnMains = 6,         // the machine is not on mains power
  kDriveBusy = 7,          // the drive is mounted or open in another program
  kAnotherInstance = 8,    // another qkm4806up is running
  kDeclined = 9,           // the user did not confirm
  kUpdateFailed = 10,      // the update was started and did not end with the new revision
  kCommandFailed = 11,     // a drive command failed before anything was written
  kSystemFailed = 12,      // the system could not be prepared (media polling, state file, lock)
  kPermissionNeeded = 13,  // the kernel refused the device or a command to this user
  kNoAnswer = 14,          // the drive did not answer a command before anything was written
};

struct ExitStatusText {
  ExitStatus status;
  TextId meaning;  // in the texts' tables, for --help
};

inline constexpr std::array kExitStatusTexts{
    ExitStatusText{ExitStatus::kSuccess, TextId::LinuxExit0},
    ExitStatusText{ExitStatus::kUsage, TextId::LinuxExit2},
    ExitStatusText{ExitStatus::kNoTarget, TextId::LinuxExit3},
    ExitStatusText{ExitStatus::kFirmwareCurrent, TextId::LinuxExit4},
    ExitStatusText{ExitStatus::kNotSupported, TextId::LinuxExit5},
    ExitStatusText{ExitStatus::kNotOnMains, TextId::LinuxExit6},
    ExitStatusText{ExitStatus::kDriveBusy, TextId::LinuxExit7},
    ExitStatusText{ExitStatus::kAnotherInstance, TextId::LinuxExit8},
    ExitStatusText{ExitStatus::kDeclined, TextId::LinuxExit9},
    ExitStatusText{ExitStatus::kUpdateFailed, TextId::LinuxExit10},
    ExitStatusText{ExitStatus::kCommandFailed, TextId::LinuxExit11},
    ExitStatusText{ExitStatus::kSystemFailed, TextId::LinuxExit12},
    ExitStatusText{ExitStatus::kPermissionNeeded, TextId::LinuxExit13},
    ExitStatusText{ExitStatus::kNoAnswer, TextId::LinuxExit14},
};

constexpr int Code(ExitStatus status) {
  return static_cast<int>(status);
}

}  // namespace fwu::linux_tool
