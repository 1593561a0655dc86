// The storage driver's handling of one DeviceIoControl request on a drive-letter device: SCSI
// pass-through (direct) and the adapter's capabilities. Free of OS calls and of the scheduler:
// the caller lets the request's duration pass, on virtual time or on real time.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/scsi_pass_through.h"
#include "platform/sim/sim_drive.h"
#include "platform/storage_devices.h"

namespace fwu::sim {

// One drive letter of the simulated PC.
struct DriveLetter {
  uint32_t driveType = win::kDriveCdrom;
  SimDrive* drive = nullptr;          // the optical drive behind a DRIVE_CDROM letter (may be none)
  std::optional<uint32_t> openError;  // CreateFileA fails with this code
  std::optional<uint32_t> ioctlError;         // every pass-through request fails with this code
  std::optional<uint32_t> capabilitiesError;  // IOCTL_SCSI_GET_CAPABILITIES fails
  uint32_t maximumTransferLength = 65536;     // what the adapter reports
  uint32_t alignmentMask = 0x1;               // data buffers must be word-aligned
};

// What one DeviceIoControl call comes to.
struct IoctlOutcome {
  bool succeeded = false;
  uint32_t error = 0;  // the call's last error when it fails
  uint32_t bytesReturned = 0;
  // How long the call blocks: the drive's duration, or the request's time-out when the drive
  // never completes the command.
  uint64_t durationMs = 0;
  bool reachedDrive = false;  // the CDB went to the drive
  bool completed = true;      // false: the drive stayed silent and the request timed out
};

class PassThroughDriver {
 public:
  static constexpr uint32_t kErrorInvalidFunction = 1;
  static constexpr uint32_t kCapabilitiesSize = 24;

  explicit PassThroughDriver(const DriveLetter& letter) : letter_(letter) {}

  // Handles any control code; unknown codes fail with ERROR_INVALID_FUNCTION.
  IoctlOutcome DeviceIoControl(uint32_t controlCode, void* inBuffer, uint32_t inSize,
                               void* outBuffer, uint32_t outSize, uint64_t nowMs) const;

  // IOCTL_SCSI_PASS_THROUGH_DIRECT: validates the header, runs the CDB on the drive with the
  // caller's DataBuffer, and writes status, sense and the transferred length back into the
  // output buffer's header.
  IoctlOutcome PassThroughDirect(void* inBuffer, uint32_t inSize, void* outBuffer, uint32_t outSize,
                                 uint64_t nowMs) const;
  // IOCTL_SCSI_GET_CAPABILITIES.
  IoctlOutcome GetCapabilities(void* outBuffer, uint32_t outSize) const;

  // ERROR_SUCCESS when the request header is one a storage driver accepts.
  uint32_t Validate(const ScsiPassThroughDirect& header, uint32_t inSize, uint32_t outSize) const;

 private:
  const DriveLetter& letter_;
};

}  // namespace fwu::sim
