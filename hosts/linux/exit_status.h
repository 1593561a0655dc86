// The tool's exit statuses, one per outcome, with the words --help and the manual page give them.
#pragma once

#include <array>

namespace fwu::linux_tool {

enum class ExitStatus : int {
  kSuccess = 0,          // list: drives listed; update: written, and the new revision read back
  kUsage = 2,            // a command line that the tool does not take
  kNoTarget = 3,         // no supported drive found, or the device named is none of them
  kFirmwareCurrent = 4,  // the drive's firmware is current: nothing to do
  kNotSupported = 5,     // not the supported model, or a firmware this tool does not update
  kNotOnMains = 6,       // the machine is not on mains power
  kDriveBusy = 7,        // the drive is mounted or open in another program
  kAnotherInstance = 8,  // another qkm4806up is running
  kDeclined = 9,         // the user did not confirm
  kUpdateFailed = 10,    // the update was started and did not end with the new revision
  kCommandFailed = 11,   // a drive command failed before anything was written
  kSystemFailed = 12,    // the system could not be prepared (media polling, state file, lock)
};

struct ExitStatusText {
  ExitStatus status;
  const char* meaning;
};

inline constexpr std::array kExitStatusTexts{
    ExitStatusText{ExitStatus::kSuccess,
                   "drives listed; or the update was written and the drive "
                   "reports the new revision"},
    ExitStatusText{ExitStatus::kUsage, "the command line was not understood"},
    ExitStatusText{ExitStatus::kNoTarget, "no supported drive was found"},
    ExitStatusText{ExitStatus::kFirmwareCurrent, "the firmware is current; nothing was written"},
    ExitStatusText{ExitStatus::kNotSupported, "the drive or its firmware is not supported"},
    ExitStatusText{ExitStatus::kNotOnMains, "not on mains power"},
    ExitStatusText{ExitStatus::kDriveBusy, "the drive is mounted or open in another program"},
    ExitStatusText{ExitStatus::kAnotherInstance, "another qkm4806up is running"},
    ExitStatusText{ExitStatus::kDeclined, "the update was not confirmed; nothing was written"},
    ExitStatusText{ExitStatus::kUpdateFailed,
                   "the update failed; run it again before using the "
                   "drive"},
    ExitStatusText{ExitStatus::kCommandFailed,
                   "a drive command failed before anything was "
                   "written"},
    ExitStatusText{ExitStatus::kSystemFailed,
                   "the system could not be prepared (media polling, "
                   "state file or lock)"},
};

constexpr int Code(ExitStatus status) {
  return static_cast<int>(status);
}

}  // namespace fwu::linux_tool
