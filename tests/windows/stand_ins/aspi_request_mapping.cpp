#include "tests/windows/stand_ins/aspi_request_mapping.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace fwu::stand_in {

namespace {

constexpr uint8_t kScsiGood = 0x00;
constexpr uint8_t kScsiCheckCondition = 0x02;

void PutPadded(uint8_t* out, size_t size, std::string_view text) {
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
}

}  // namespace

std::vector<uint8_t> AssignTargetIds(size_t driveCount) {
  std::vector<uint8_t> ids;
  for (uint8_t id = 0; id < kAdapterBusTargets && ids.size() < driveCount; ++id)
    if (id != kAdapterScsiId) ids.push_back(id);
  return ids;
}

void FillHostAdapterInquiry(aspi::SrbHaInquiry& srb, uint32_t maxTransfer) {
  srb.HA_Count = 1;
  srb.HA_SCSI_ID = kAdapterScsiId;
  PutPadded(srb.HA_ManagerId, sizeof srb.HA_ManagerId, kAdapterManagerId);
  PutPadded(srb.HA_Identifier, sizeof srb.HA_Identifier, kAdapterIdentifier);
  // HA_Unique: buffer alignment mask (2 bytes; the adapter copies every buffer, so any will do),
  // residual byte count not supported, targets on the bus, maximum transfer length (4 bytes).
  std::memset(srb.HA_Unique, 0, sizeof srb.HA_Unique);
  srb.HA_Unique[3] = kAdapterBusTargets;
  for (int i = 0; i < 4; ++i) srb.HA_Unique[4 + i] = static_cast<uint8_t>(maxTransfer >> (8 * i));
  srb.SRB_Status = aspi::kSsComp;
}

uint8_t CheckExecRequest(const aspi::SrbExecScsiCmd& srb, uint32_t maxTransfer) {
  const uint8_t directions = srb.SRB_Flags & (aspi::kSrbDirIn | aspi::kSrbDirOut);
  if (directions == (aspi::kSrbDirIn | aspi::kSrbDirOut)) return aspi::kSsInvalidSrb;
  // Completion is told one way: posting or the event.
  const uint8_t notify = aspi::kSrbPosting | aspi::kSrbEventNotify;
  if ((srb.SRB_Flags & notify) == notify) return aspi::kSsInvalidSrb;
  if (srb.SRB_CDBLen == 0 || srb.SRB_CDBLen > sizeof srb.CDBByte) return aspi::kSsInvalidSrb;
  if (srb.SRB_BufLen > maxTransfer) return aspi::kSsBufferTooBig;
  if (srb.SRB_BufLen > 0 && srb.SRB_BufPointer == nullptr) return aspi::kSsInvalidSrb;
  return aspi::kSsPending;
}

void BuildPassThrough(const aspi::SrbExecScsiCmd& srb, uint8_t* data, uint32_t timeoutSeconds,
                      PassThroughBlock& block) {
  block = PassThroughBlock{};
  ScsiPassThroughDirect& header = block.header;
  header.Length = sizeof(ScsiPassThroughDirect);
  // The drive letter's handle names the device; its path, target and LUN are the driver's.
  header.CdbLength = srb.SRB_CDBLen;
  header.SenseInfoLength = srb.SRB_SenseLen;
  if ((srb.SRB_Flags & aspi::kSrbDirIn) != 0) {
    header.DataIn = kScsiIoctlDataIn;
  } else if ((srb.SRB_Flags & aspi::kSrbDirOut) != 0) {
    header.DataIn = kScsiIoctlDataOut;
  } else {
    header.DataIn = kScsiIoctlDataUnspecified;
  }
  header.DataTransferLength = srb.SRB_BufLen;
  header.TimeOutValue = timeoutSeconds;
  header.DataBuffer = srb.SRB_BufLen > 0 ? data : nullptr;
  header.SenseInfoOffset = offsetof(PassThroughBlock, sense);
  std::memcpy(header.Cdb, srb.CDBByte, srb.SRB_CDBLen);
}

bool IsTimeOutError(uint32_t error, uint64_t elapsedMs, uint32_t timeoutSeconds) {
  if (error == kErrorSemTimeout || error == kErrorTimeout) return true;
  return error == kErrorGenFailure && elapsedMs >= uint64_t{timeoutSeconds} * 1000;
}

ExecOutcome MapPassThroughResult(const aspi::SrbExecScsiCmd& srb, const PassThroughBlock& block,
                                 bool ok, uint32_t error, uint64_t elapsedMs) {
  ExecOutcome outcome;
  if (!ok) {
    // The request never reached a status: the adapter's own failure, nothing delivered.
    outcome.srbStatus = aspi::kSsErr;
    outcome.haStat = IsTimeOutError(error, elapsedMs, block.header.TimeOutValue)
                         ? aspi::kHaseTimeout
                         : aspi::kHaseSelTo;
    return outcome;
  }
  const uint8_t status = block.header.ScsiStatus;
  outcome.targStat = status;
  outcome.srbStatus = status == kScsiGood ? aspi::kSsComp : aspi::kSsErr;
  if (status == kScsiCheckCondition) {
    outcome.senseBytes =
        std::min<uint32_t>({srb.SRB_SenseLen, block.header.SenseInfoLength, sizeof block.sense});
  }
  // Data come back for data-in and for a direction left to the command; a driver that claims
  // more than was asked for is held to the buffer.
  if (block.header.DataIn != kScsiIoctlDataOut)
    outcome.dataBytes = std::min(block.header.DataTransferLength, srb.SRB_BufLen);
  return outcome;
}

void ApplyOutcome(const ExecOutcome& outcome, const PassThroughBlock& block, const uint8_t* data,
                  aspi::SrbExecScsiCmd& srb) {
  if (outcome.dataBytes > 0 && data != nullptr && srb.SRB_BufPointer != nullptr)
    std::memcpy(srb.SRB_BufPointer, data, outcome.dataBytes);
  if (outcome.senseBytes > 0)
    std::memcpy(reinterpret_cast<uint8_t*>(&srb) + offsetof(aspi::SrbExecScsiCmd, SenseArea),
                block.sense, outcome.senseBytes);
  srb.SRB_HaStat = outcome.haStat;
  srb.SRB_TargStat = outcome.targStat;
  static_cast<volatile uint8_t&>(srb.SRB_Status) = outcome.srbStatus;
}

std::optional<uint8_t> DeviceTypeFromInquiry(std::span<const uint8_t> inquiry) {
  if (inquiry.empty()) return std::nullopt;
  const uint8_t qualifier = inquiry[0] >> 5;
  const uint8_t type = inquiry[0] & 0x1F;
  if (qualifier == 3 || type == 0x1F) return std::nullopt;
  return type;
}

}  // namespace fwu::stand_in
