// What the pass-through ASPI adapter does with a request block, without the system's calls: the
// host adapter it describes, the checks of an SC_EXEC_SCSI_CMD, the SCSI_PASS_THROUGH_DIRECT
// request made of it, and how the storage driver's answer becomes the block's statuses, sense and
// data. The adapter (pass_through_aspi_adapter.h) runs these around DeviceIoControl.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/aspi_defs.h"
#include "platform/scsi_pass_through.h"

namespace fwu::stand_in {

// Host adapter 0: its own id, the ids on its bus, and the name it gives itself.
inline constexpr uint8_t kAdapterScsiId = 7;
inline constexpr uint8_t kAdapterBusTargets = 8;
inline constexpr char kAdapterManagerId[] = "STAND-IN ASPI";
inline constexpr char kAdapterIdentifier[] = "STAND-IN PT";

// ASPI has no time-out of its own per request: its callers wait as long as they choose and then
// abort (the program's ASPI transport waits up to an hour). The pass-through request still needs
// one. A firmware page keeps the drive busy for seconds, so the value is generous: two hours,
// longer than any caller waits, so that it never ends a request whose caller still waits for it; it
// only frees the request's thread from a drive that never answers.
inline constexpr uint32_t kPassThroughTimeoutSeconds = 7200;
// What the adapter assumes of a drive whose IOCTL_SCSI_GET_CAPABILITIES fails.
inline constexpr uint32_t kFallbackMaxTransfer = 65536;

// Win32 errors that a failed pass-through request may end with.
inline constexpr uint32_t kErrorGenFailure = 31;   // Wine's code for ETIMEDOUT (and other errnos)
inline constexpr uint32_t kErrorSemTimeout = 121;  // Windows: the port driver's time-out
inline constexpr uint32_t kErrorTimeout = 1460;

// The block handed to DeviceIoControl as input and output: the header and a sense buffer that
// holds any SRB_SenseLen.
struct PassThroughBlock {
  ScsiPassThroughDirect header;
  uint8_t filler[4];
  uint8_t sense[255];
};

// The target ids of `driveCount` drives in letter order: 0, 1, ... without the adapter's own id;
// drives beyond the bus's ids get none.
std::vector<uint8_t> AssignTargetIds(size_t driveCount);

// An SC_HA_INQUIRY of adapter 0; `maxTransfer` goes to HA_Unique's maximum transfer length.
void FillHostAdapterInquiry(aspi::SrbHaInquiry& srb, uint32_t maxTransfer);

// SS_PENDING when the request can go to its drive, else the status it ends with at once. The
// adapter has checked the host adapter and the target.
uint8_t CheckExecRequest(const aspi::SrbExecScsiCmd& srb, uint32_t maxTransfer);

// The pass-through request for `srb`, whose data are at `data` (the adapter's own copy of the
// buffer, SRB_BufLen bytes).
void BuildPassThrough(const aspi::SrbExecScsiCmd& srb, uint8_t* data, uint32_t timeoutSeconds,
                      PassThroughBlock& block);

// How a request ended, to be written into its block.
struct ExecOutcome {
  uint8_t srbStatus = aspi::kSsComp;
  uint8_t haStat = aspi::kHaseOk;
  uint8_t targStat = 0;
  uint32_t senseBytes = 0;  // bytes of the block's sense buffer for the SRB's sense area
  uint32_t dataBytes = 0;   // bytes of the data to copy back into the caller's buffer
};

// True when a failed request's error says it timed out. Wine reports an ETIMEDOUT as 31, which
// stands for other errors too: that one counts only when the call lasted its whole time-out.
bool IsTimeOutError(uint32_t error, uint64_t elapsedMs, uint32_t timeoutSeconds);

// The outcome of `srb` after DeviceIoControl on `block`: `ok` its result, `error` the last error
// when it failed, `elapsedMs` how long it took.
ExecOutcome MapPassThroughResult(const aspi::SrbExecScsiCmd& srb, const PassThroughBlock& block,
                                 bool ok, uint32_t error, uint64_t elapsedMs);

// Writes the outcome into the block and the caller's buffer: data, sense (SRB_SenseLen bytes from
// SenseArea, past the declared array when the caller made its block larger), the adapter and
// target statuses, and the request status last, so that a caller polling it finds the rest in
// place.
void ApplyOutcome(const ExecOutcome& outcome, const PassThroughBlock& block, const uint8_t* data,
                  aspi::SrbExecScsiCmd& srb);

// The peripheral device type of INQUIRY data; none when the data are too short or say that no
// device is there (qualifier 3, or type 1Fh).
std::optional<uint8_t> DeviceTypeFromInquiry(std::span<const uint8_t> inquiry);

}  // namespace fwu::stand_in
