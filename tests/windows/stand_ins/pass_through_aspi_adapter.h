// The Wine tests' ASPI layer: ASPI for Win32 carried over the system's pass-through, as the ASPI
// layers of the NT family are built. The drive letters that are CD-ROM drives (A: to Z:) sit on
// host adapter 0 (own id 7) at target ids 0, 1, ... in letter order, LUN 0. Each SC_EXEC_SCSI_CMD
// becomes one DeviceIoControl(IOCTL_SCSI_PASS_THROUGH_DIRECT) on the letter's handle, made on a
// thread of the request's own, over the adapter's copy of the caller's buffer; the results go into
// the request block when it ends, then its post routine or event is told. What is ASPI's own (host
// adapter inquiry, device types, request checks and statuses, abort) stays here; the drive and its
// protocol are whatever the storage driver reaches.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/aspi_defs.h"
#include "platform/storage_devices.h"
#include "tests/windows/stand_ins/aspi_request_mapping.h"

namespace fwu::stand_in {

class PassThroughAspiAdapter {
 public:
  struct Drive {
    char letter = 0;
    uint8_t target = 0;
    Handle device = kInvalidHandleValue;
    uint32_t maxTransfer = kFallbackMaxTransfer;
  };

  // Finds and opens the drives at once. `module` is the DLL that holds this code (null outside a
  // DLL): each running request keeps it loaded until its thread has finished.
  PassThroughAspiAdapter(StorageDevices& storage, void* module,
                         uint32_t timeoutSeconds = kPassThroughTimeoutSeconds);
  // Waits for the threads of running requests (they end within the pass-through time-out), then
  // closes the drives.
  ~PassThroughAspiAdapter();
  PassThroughAspiAdapter(const PassThroughAspiAdapter&) = delete;
  PassThroughAspiAdapter& operator=(const PassThroughAspiAdapter&) = delete;

  // GetASPI32SupportInfo: SS_COMP and one host adapter, with or without drives on it.
  uint32_t GetSupportInfo() const;
  // SendASPI32Command: SC_HA_INQUIRY, SC_GET_DEV_TYPE, SC_EXEC_SCSI_CMD and SC_ABORT_SRB.
  uint32_t SendCommand(void* requestBlock);

  const std::vector<Drive>& Drives() const { return drives_; }
  // What the search for drives noticed (a letter that could not be opened, drives beyond the
  // bus's ids), one line each.
  const std::vector<std::string>& Notes() const { return notes_; }
  // Requests sent and not ended (an aborted one has ended, even while its thread still waits).
  size_t PendingRequests();
  // Request threads still running.
  size_t RunningThreads();

 private:
  struct Pending;
  struct Shared;

  const Drive* DriveAt(uint8_t adapter, uint8_t target, uint8_t lun) const;
  uint32_t ExecuteScsiCommand(aspi::SrbExecScsiCmd& srb);
  uint32_t GetDeviceType(aspi::SrbGetDevType& srb);
  uint32_t Abort(aspi::SrbAbort& srb);
  uint32_t SmallestMaxTransfer() const;
  bool StartThread(const std::shared_ptr<Pending>& pending);
  static unsigned long __stdcall RequestThread(void* parameter);
  void Run(Pending& pending);

  StorageDevices& storage_;
  void* module_;
  uint32_t timeoutSeconds_;
  std::vector<Drive> drives_;
  std::vector<std::string> notes_;
  std::unique_ptr<Shared> shared_;
};

}  // namespace fwu::stand_in
