// The request handling of an ASPI layer over simulated host adapters and their drives, without
// events, threads or clocks: it answers host adapter inquiries, validates and runs SCSI requests,
// and hands back a result that its owner applies to the request block when the request ends.
// The native layer completes requests on virtual time; a Windows stand-in on real time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/aspi_defs.h"
#include "platform/sim/sim_drive.h"

namespace fwu::sim {

struct HostAdapter {
  uint8_t scsiId = 7;                     // the adapter's own id
  std::map<uint8_t, SimDrive*> targets;   // target id -> drive (LUN 0)
  std::optional<uint8_t> inquiryStatus;   // SC_HA_INQUIRY ends with this status instead of SS_COMP
  bool inquiryNeverEnds = false;          // SC_HA_INQUIRY stays pending
  std::string identifier = "ATAPI HOST";  // HA_Identifier, space-padded
  uint16_t alignmentMask = 0x0001;        // buffers must be word-aligned
  uint8_t maxTargets = 8;
  uint32_t maxTransferLength = 65536;
};

// What an SC_EXEC_SCSI_CMD produced, to be written into its request block when it ends.
struct AspiExecResult {
  uint8_t srbStatus = aspi::kSsComp;
  uint8_t haStat = aspi::kHaseOk;
  uint8_t targStat = 0;
  SenseData sense{};
  uint32_t senseLength = 0;
  std::vector<uint8_t> data;  // the buffer's contents after the command (data-in and unspecified)
  uint32_t dataInLength = 0;  // bytes the drive returned into the buffer
  uint8_t* buffer = nullptr;  // the request's buffer, as it was at submission
  uint32_t durationMs = 0;
  bool completed = true;  // false: the drive never answers
};

class AspiTargetBus {
 public:
  static constexpr char kManagerId[] = "ASPI for WIN32";

  explicit AspiTargetBus(const std::vector<HostAdapter>& adapters) : adapters_(adapters) {}

  // Fills an SC_HA_INQUIRY block (HA_Count is `reportedCount`) and returns its status. An
  // adapter that never ends its inquiry gets SS_PENDING and no answer.
  uint8_t AnswerHostAdapterInquiry(aspi::SrbHaInquiry& srb, uint8_t reportedCount) const;

  // SS_PENDING when the request can go to its drive, else the status it ends with at once.
  uint8_t Validate(const aspi::SrbExecScsiCmd& srb) const;
  // Runs a validated request on its drive; the buffer is read now and written only by Apply.
  AspiExecResult Run(const aspi::SrbExecScsiCmd& srb, uint64_t nowMs) const;
  // Writes the result into the request block and its buffer (each may be skipped, for memory
  // that is no longer the request's).
  static void ApplyToBlock(const AspiExecResult& result, aspi::SrbExecScsiCmd& srb);
  static void ApplyToBuffer(const AspiExecResult& result);
  // Bytes of the request block that ApplyToBlock writes, from its start.
  static size_t BlockBytesWritten(const AspiExecResult& result, const aspi::SrbExecScsiCmd& srb);

  // The drive at an address; null for none.
  SimDrive* DriveAt(uint8_t adapter, uint8_t target, uint8_t lun) const;

 private:
  const std::vector<HostAdapter>& adapters_;
};

}  // namespace fwu::sim
