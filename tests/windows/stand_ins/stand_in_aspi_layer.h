// The request handling of the Wine tests' stand-in ASPI layer: simulated drives on host adapter 0
// at target ids 0, 1, ... (the drives of FWU_STANDIN_DRIVES, in order), requests that end on real
// time on a completion thread of their own, which writes the results into the request block and
// the buffer and then signals the request's event, as a real ASPI layer does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/aspi_target_bus.h"
#include "platform/sim/sim_drive.h"
#include "tests/windows/stand_ins/stand_in_drives.h"
#include "tests/windows/stand_ins/stand_in_firmware.h"

namespace fwu::stand_in {

class StandInAspiLayer {
 public:
  // `module` is the DLL that holds this code (null outside a DLL): each pending request keeps it
  // loaded until its completion thread has finished. `firmwareFile` keeps the revisions the
  // drives install (StandInFirmware); empty keeps them for this object only.
  StandInAspiLayer(const StandInDriveList& drives, void* module,
                   const std::string& firmwareFile = "");
  ~StandInAspiLayer();
  StandInAspiLayer(const StandInAspiLayer&) = delete;
  StandInAspiLayer& operator=(const StandInAspiLayer&) = delete;

  // GetASPI32SupportInfo: (status << 8) | adapter count. A configuration that could not be
  // understood reports SS_FAILED_INIT and no adapter.
  uint32_t GetSupportInfo() const;
  // SendASPI32Command for SC_HA_INQUIRY, SC_EXEC_SCSI_CMD and SC_ABORT_SRB.
  uint32_t SendCommand(void* requestBlock);

  const std::string& ConfigurationError() const { return error_; }
  // What went wrong with the firmware file; the drives work all the same.
  const std::string& FirmwareError() const { return firmware_.Error(); }
  sim::SimDrive* DriveAt(uint8_t target);
  // Requests that were sent and have not ended (silent drives).
  size_t PendingRequests();

 private:
  struct Pending;
  struct Lock;

  uint32_t ExecuteScsiCommand(aspi::SrbExecScsiCmd& srb);
  uint32_t Abort(aspi::SrbAbort& srb);
  bool StartCompletion(const std::shared_ptr<Pending>& pending);
  static unsigned long __stdcall CompletionThread(void* parameter);
  void Complete(Pending& pending);

  StandInFirmware firmware_;
  std::vector<std::unique_ptr<sim::SimDrive>> drives_;
  std::vector<sim::HostAdapter> adapters_;
  sim::AspiTargetBus bus_;
  std::string error_;
  void* module_;
  std::unique_ptr<Lock> lock_;
  std::vector<std::shared_ptr<Pending>> pending_;
};

}  // namespace fwu::stand_in
