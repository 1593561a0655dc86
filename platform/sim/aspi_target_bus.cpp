#include "platform/sim/aspi_target_bus.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace fwu::sim {

namespace {
void PutPadded(uint8_t* out, size_t size, const std::string& text) {
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
}
}  // namespace

SimDrive* AspiTargetBus::DriveAt(uint8_t adapter, uint8_t target, uint8_t lun) const {
  if (adapter >= adapters_.size() || lun != 0) return nullptr;
  const auto& targets = adapters_[adapter].targets;
  auto it = targets.find(target);
  return it == targets.end() ? nullptr : it->second;
}

uint8_t AspiTargetBus::AnswerHostAdapterInquiry(aspi::SrbHaInquiry& srb,
                                                uint8_t reportedCount) const {
  srb.HA_Count = reportedCount;
  if (srb.SRB_HaId >= adapters_.size()) return srb.SRB_Status = aspi::kSsInvalidHa;
  const HostAdapter& adapter = adapters_[srb.SRB_HaId];
  if (adapter.inquiryNeverEnds) return srb.SRB_Status = aspi::kSsPending;
  if (adapter.inquiryStatus && *adapter.inquiryStatus != aspi::kSsComp)
    return srb.SRB_Status = *adapter.inquiryStatus;

  srb.HA_SCSI_ID = adapter.scsiId;
  PutPadded(srb.HA_ManagerId, sizeof srb.HA_ManagerId, kManagerId);
  PutPadded(srb.HA_Identifier, sizeof srb.HA_Identifier, adapter.identifier);
  // HA_Unique: alignment mask (2 bytes), flags, maximum targets, maximum transfer (4 bytes).
  std::memset(srb.HA_Unique, 0, sizeof srb.HA_Unique);
  srb.HA_Unique[0] = static_cast<uint8_t>(adapter.alignmentMask & 0xFF);
  srb.HA_Unique[1] = static_cast<uint8_t>(adapter.alignmentMask >> 8);
  srb.HA_Unique[2] = 0;  // no residual byte count
  srb.HA_Unique[3] = adapter.maxTargets;
  for (int i = 0; i < 4; ++i)
    srb.HA_Unique[4 + i] = static_cast<uint8_t>(adapter.maxTransferLength >> (8 * i));
  return srb.SRB_Status = aspi::kSsComp;
}

uint8_t AspiTargetBus::Validate(const aspi::SrbExecScsiCmd& srb) const {
  if (srb.SRB_HaId >= adapters_.size()) return aspi::kSsInvalidHa;
  if (DriveAt(srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun) == nullptr) return aspi::kSsNoDevice;
  const uint8_t directions = srb.SRB_Flags & (aspi::kSrbDirIn | aspi::kSrbDirOut);
  if (directions == (aspi::kSrbDirIn | aspi::kSrbDirOut)) return aspi::kSsInvalidSrb;
  if (srb.SRB_CDBLen == 0 || srb.SRB_CDBLen > sizeof srb.CDBByte) return aspi::kSsInvalidSrb;
  const HostAdapter& adapter = adapters_[srb.SRB_HaId];
  if (srb.SRB_BufLen > adapter.maxTransferLength) return aspi::kSsBufferTooBig;
  if (srb.SRB_BufLen > 0) {
    if (srb.SRB_BufPointer == nullptr) return aspi::kSsInvalidSrb;
    if ((reinterpret_cast<uintptr_t>(srb.SRB_BufPointer) & adapter.alignmentMask) != 0)
      return aspi::kSsBufferAlign;
  }
  return aspi::kSsPending;
}

AspiExecResult AspiTargetBus::Run(const aspi::SrbExecScsiCmd& srb, uint64_t nowMs) const {
  AspiExecResult result;
  SimDrive* drive = DriveAt(srb.SRB_HaId, srb.SRB_Target, srb.SRB_Lun);
  if (drive == nullptr) {
    result.srbStatus = aspi::kSsNoDevice;
    return result;
  }
  DataDirection direction = DataDirection::kUnspecified;
  if ((srb.SRB_Flags & aspi::kSrbDirIn) != 0) direction = DataDirection::kIn;
  if ((srb.SRB_Flags & aspi::kSrbDirOut) != 0) direction = DataDirection::kOut;

  // The drive works on a copy; the caller's buffer changes only when the request ends.
  result.buffer = srb.SRB_BufPointer;
  if (srb.SRB_BufLen > 0)
    result.data.assign(srb.SRB_BufPointer, srb.SRB_BufPointer + srb.SRB_BufLen);
  const CommandResult command = drive->Execute(srb.CDBByte, srb.SRB_CDBLen,
                                               result.data.empty() ? nullptr : result.data.data(),
                                               srb.SRB_BufLen, direction, nowMs);
  result.completed = command.completed;
  result.durationMs = command.durationMs;
  result.targStat = command.status;
  result.srbStatus = command.status == kScsiGood ? aspi::kSsComp : aspi::kSsErr;
  result.sense = command.sense;
  result.senseLength = command.senseLength;
  result.dataInLength = direction == DataDirection::kOut ? 0 : command.dataInLength;
  return result;
}

size_t AspiTargetBus::BlockBytesWritten(const AspiExecResult& result,
                                        const aspi::SrbExecScsiCmd& srb) {
  const size_t sense = std::min<uint32_t>(srb.SRB_SenseLen, result.senseLength);
  return std::max(sizeof(aspi::SrbExecScsiCmd), offsetof(aspi::SrbExecScsiCmd, SenseArea) + sense);
}

void AspiTargetBus::ApplyToBlock(const AspiExecResult& result, aspi::SrbExecScsiCmd& srb) {
  srb.SRB_HaStat = result.haStat;
  srb.SRB_TargStat = result.targStat;
  // The sense area runs from SenseArea for SRB_SenseLen bytes, past the declared array when the
  // caller's block was made larger for it.
  const uint32_t count = std::min<uint32_t>(srb.SRB_SenseLen, result.senseLength);
  if (count > 0)
    std::memcpy(reinterpret_cast<uint8_t*>(&srb) + offsetof(aspi::SrbExecScsiCmd, SenseArea),
                result.sense.data(), count);
  // The status last: a caller polling it finds everything else in place.
  srb.SRB_Status = result.srbStatus;
}

void AspiTargetBus::ApplyToBuffer(const AspiExecResult& result) {
  const auto count = std::min<size_t>(result.dataInLength, result.data.size());
  if (count > 0 && result.buffer != nullptr) std::memcpy(result.buffer, result.data.data(), count);
}

}  // namespace fwu::sim
