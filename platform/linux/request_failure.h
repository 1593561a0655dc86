// What the kernel or the drive said when a request to a device did not end well, as the Linux
// tool tells the user: the device, the command, how long it took, and either the errno of a
// refused open or ioctl (EPERM from the kernel's command filter, EACCES from the node's mode,
// ETIMEDOUT for no answer) or the SCSI status with its sense bytes.
#pragma once

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>

namespace fwu::linux_platform {

struct RequestFailure {
  std::string device;      // the device path
  bool open = false;       // the device could not be opened: no command went out
  uint8_t opcode = 0;      // the command's operation code (when not `open`)
  int error = 0;           // errno of the open or the ioctl; 0 when the drive answered
  uint8_t scsiStatus = 0;  // the drive's status when it answered (error 0)
  std::array<uint8_t, 24> sense{};
  uint8_t senseLength = 0;
  uint32_t elapsedMs = 0;  // from the request's start to its end
  uint32_t timeoutMs = 0;  // the request's own time-out

  // The kernel refused the open or the command for lack of rights.
  bool Refused() const { return error == EPERM || error == EACCES; }
  bool TimedOut() const { return error == ETIMEDOUT; }
};

}  // namespace fwu::linux_platform
