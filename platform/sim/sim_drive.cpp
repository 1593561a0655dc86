#include "platform/sim/sim_drive.h"

#include <algorithm>
#include <cstring>

namespace fwu::sim {

namespace {

// Operation codes the drive knows.
constexpr uint8_t kOpTestUnitReady = 0x00;
constexpr uint8_t kOpInquiry = 0x12;
constexpr uint8_t kOpStartStopUnit = 0x1B;
constexpr uint8_t kOpReceiveDiagnosticResults = 0x1C;
constexpr uint8_t kOpSendDiagnostic = 0x1D;
constexpr uint8_t kOpPreventAllowMediumRemoval = 0x1E;
constexpr uint8_t kOpRead10 = 0x28;

// Additional sense codes (ASC, ASCQ).
struct SenseCode {
  uint8_t asc;
  uint8_t ascq;
};
constexpr SenseCode kParameterListLengthError{0x1A, 0x00};
constexpr SenseCode kInvalidOperationCode{0x20, 0x00};
constexpr SenseCode kLbaOutOfRange{0x21, 0x00};
constexpr SenseCode kInvalidFieldInCdb{0x24, 0x00};
constexpr SenseCode kInvalidFieldInParameterList{0x26, 0x00};
constexpr SenseCode kMediumMayHaveChanged{0x28, 0x00};
constexpr SenseCode kPowerOnOrReset{0x29, 0x00};
constexpr SenseCode kCommandSequenceError{0x2C, 0x00};
constexpr SenseCode kMediumNotPresent{0x3A, 0x00};
constexpr SenseCode kMediumRemovalPrevented{0x53, 0x02};

// The vendor diagnostic page and its functions.
constexpr uint8_t kVendorPage = 0x88;
constexpr uint8_t kFunctionIdentify = 0x40;
constexpr uint8_t kFunctionPrepare = 0xF0;
constexpr uint8_t kFunctionTransfer = 0xC0;

// Durations: a few milliseconds per command, one more per KiB that moves.
constexpr uint32_t kCommandMs = 2;
uint32_t DurationFor(uint32_t bytesMoved) {
  return kCommandMs + bytesMoved / 1024;
}

uint8_t CdbByte(const uint8_t* cdb, size_t length, size_t index) {
  return index < length ? cdb[index] : 0;
}

uint16_t CdbWord(const uint8_t* cdb, size_t length, size_t index) {
  return static_cast<uint16_t>((CdbByte(cdb, length, index) << 8) |
                               CdbByte(cdb, length, index + 1));
}

// Copies `text` into `out`, cut or padded with blanks to `size` bytes.
void PutPadded(std::vector<uint8_t>& out, size_t offset, const std::string& text, size_t size) {
  for (size_t i = 0; i < size; ++i)
    out[offset + i] = static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
}

bool HostSends(DataDirection direction) {
  return direction == DataDirection::kOut || direction == DataDirection::kUnspecified;
}

bool HostReceives(DataDirection direction) {
  return direction == DataDirection::kIn || direction == DataDirection::kUnspecified;
}

CommandResult Good(uint32_t dataInLength = 0, uint32_t bytesMoved = 0) {
  CommandResult result;
  result.dataInLength = dataInLength;
  result.durationMs = DurationFor(std::max(dataInLength, bytesMoved));
  return result;
}

// The duration that `times` sets for a command, if any.
std::optional<uint32_t> ConfiguredDuration(const CommandTimes& times, const uint8_t* cdb,
                                           size_t cdbLength, const uint8_t* data,
                                           uint32_t transferLength, DataDirection direction) {
  const uint8_t opcode = cdbLength > 0 ? cdb[0] : 0xFF;
  if (opcode == kOpSendDiagnostic && data != nullptr && HostSends(direction) &&
      transferLength > 5 && data[0] == kVendorPage) {
    if (data[5] == kFunctionPrepare && times.preparePageMs) return times.preparePageMs;
    if (data[5] == kFunctionTransfer && times.transferPageMs) return times.transferPageMs;
  }
  if (auto it = times.opcodeMs.find(opcode); it != times.opcodeMs.end()) return it->second;
  return times.everyMs;
}

}  // namespace

SimDrive::SimDrive(DriveIdentity identity) : identity_(std::move(identity)) {}

uint8_t SimDrive::BlockByte(uint32_t lba, uint32_t offset) {
  // Differs from block to block and from byte to byte, and never repeats within a block.
  return static_cast<uint8_t>((lba * 37u) ^ (offset * 7u) ^ (offset >> 8));
}

void SimDrive::PowerOn() {
  preventRemoval_ = false;
  diagnosticResult_.clear();
  pendingUnitAttention_ = std::make_pair(kPowerOnOrReset.asc, kPowerOnOrReset.ascq);
}

void SimDrive::ChangeMedium(bool present) {
  hasMedium_ = present;
  // A pending power-on condition outranks the medium change and is reported first.
  if (!pendingUnitAttention_ || pendingUnitAttention_->first != kPowerOnOrReset.asc)
    pendingUnitAttention_ = std::make_pair(kMediumMayHaveChanged.asc, kMediumMayHaveChanged.ascq);
}

CommandResult SimDrive::CheckCondition(uint8_t key, uint8_t asc, uint8_t ascq,
                                       uint8_t byte19) const {
  CommandResult result;
  result.status = kScsiCheckCondition;
  result.sense[0] = 0x70;  // current error, fixed format
  result.sense[2] = static_cast<uint8_t>(key & 0x0F);
  result.sense[7] = static_cast<uint8_t>(kSenseBytes - 8);  // additional sense length
  result.sense[12] = asc;
  result.sense[13] = ascq;
  result.sense[19] = byte19;
  result.senseLength = static_cast<uint32_t>(kSenseBytes);
  result.durationMs = kCommandMs;
  return result;
}

const DriveFault* SimDrive::TakeFault(uint8_t opcode) {
  faultSeen_.resize(faults_.size(), 0);
  const DriveFault* chosen = nullptr;
  for (size_t i = 0; i < faults_.size(); ++i) {
    const DriveFault& fault = faults_[i];
    if (fault.opcode && *fault.opcode != opcode) continue;
    const int seen = faultSeen_[i]++;
    if (chosen != nullptr || seen < fault.skip) continue;
    if (fault.times < 0 || seen - fault.skip < fault.times) chosen = &fault;
  }
  return chosen;
}

CommandResult SimDrive::Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data,
                                uint32_t transferLength, DataDirection direction, uint64_t nowMs) {
  CommandRecord record;
  record.cdb.assign(cdb, cdb + cdbLength);
  record.direction = direction;
  record.transferLength = transferLength;
  if (data != nullptr && HostSends(direction)) record.dataOut.assign(data, data + transferLength);
  record.timeMs = nowMs;
  log_.push_back(std::move(record));
  const size_t index = log_.size() - 1;

  if (hook_) hook_(cdb, cdbLength);

  CommandResult result;
  const uint8_t opcode = cdbLength > 0 ? cdb[0] : 0xFF;
  if (const DriveFault* fault = TakeFault(opcode)) {
    switch (fault->kind) {
      case DriveFault::Kind::kCheckCondition:
        result = CheckCondition(fault->senseKey, fault->asc, fault->ascq, fault->senseByte19);
        break;
      case DriveFault::Kind::kStatus:
        result.status = fault->scsiStatus;
        result.durationMs = kCommandMs;
        break;
      case DriveFault::Kind::kSilent:
        result.completed = false;
        result.durationMs = 0;
        break;
    }
  } else {
    // Read before the command runs: a data-in command overwrites the buffer.
    const std::optional<uint32_t> duration =
        ConfiguredDuration(times_, cdb, cdbLength, data, transferLength, direction);
    result = Run(cdb, cdbLength, data, transferLength, direction);
    if (duration) result.durationMs = *duration;
  }

  // The hook may have cleared the log.
  if (index < log_.size()) {
    CommandRecord& logged = log_[index];
    logged.status = result.status;
    logged.sense = result.sense;
    logged.completed = result.completed;
    if (data != nullptr && result.dataInLength > 0)
      logged.dataIn.assign(data, data + result.dataInLength);
  }
  return result;
}

CommandResult SimDrive::Run(const uint8_t* cdb, size_t cdbLength, uint8_t* data,
                            uint32_t transferLength, DataDirection direction) {
  if (cdbLength == 0)
    return CheckCondition(kSenseIllegalRequest, kInvalidOperationCode.asc,
                          kInvalidOperationCode.ascq);
  const uint8_t opcode = cdb[0];

  // A pending unit attention is reported by the first command other than INQUIRY.
  if (pendingUnitAttention_ && opcode != kOpInquiry) {
    const auto [asc, ascq] = *pendingUnitAttention_;
    pendingUnitAttention_.reset();
    return CheckCondition(kSenseUnitAttention, asc, ascq);
  }

  // How much of the host's buffer the drive may read or fill.
  const uint32_t inRoom = data != nullptr && HostReceives(direction) ? transferLength : 0;
  const uint32_t outRoom = data != nullptr && HostSends(direction) ? transferLength : 0;

  switch (opcode) {
    case kOpTestUnitReady:
      if (!hasMedium_)
        return CheckCondition(kSenseNotReady, kMediumNotPresent.asc, kMediumNotPresent.ascq);
      return Good();
    case kOpInquiry:
      return Inquiry(cdb, cdbLength, data, inRoom);
    case kOpRead10:
      return Read10(cdb, cdbLength, data, inRoom);
    case kOpStartStopUnit:
      return StartStopUnit(cdb, cdbLength);
    case kOpPreventAllowMediumRemoval:
      preventRemoval_ = (CdbByte(cdb, cdbLength, 4) & 0x01) != 0;
      return Good();
    case kOpSendDiagnostic:
      return SendDiagnostic(cdb, cdbLength, data, outRoom);
    case kOpReceiveDiagnosticResults:
      return ReceiveDiagnosticResults(cdb, cdbLength, data, inRoom);
    default:
      return CheckCondition(kSenseIllegalRequest, kInvalidOperationCode.asc,
                            kInvalidOperationCode.ascq);
  }
}

std::vector<uint8_t> SimDrive::StandardInquiryData() const {
  std::vector<uint8_t> answer(kInquiryDataSize, 0);
  answer[0] = static_cast<uint8_t>(identity_.deviceType & 0x1F);
  answer[1] = 0x80;  // removable medium
  answer[2] = 0x00;  // version
  answer[3] = 0x02;  // response data format
  answer[4] = static_cast<uint8_t>(kInquiryDataSize - 5);
  PutPadded(answer, 8, identity_.vendor, 8);
  PutPadded(answer, 16, identity_.product, 16);
  PutPadded(answer, 32, identity_.revision, 4);
  PutPadded(answer, 36, identity_.vendorSpecific, 20);
  return answer;
}

CommandResult SimDrive::Inquiry(const uint8_t* cdb, size_t cdbLength, uint8_t* data,
                                uint32_t available) {
  if ((CdbByte(cdb, cdbLength, 1) & 0x01) != 0 || CdbByte(cdb, cdbLength, 2) != 0)
    return CheckCondition(kSenseIllegalRequest, kInvalidFieldInCdb.asc, kInvalidFieldInCdb.ascq);
  const uint32_t allocation = CdbWord(cdb, cdbLength, 3);
  const std::vector<uint8_t> answer = inquiryOverride_ ? *inquiryOverride_ : StandardInquiryData();
  const auto count = std::min({allocation, available, static_cast<uint32_t>(answer.size())});
  if (count > 0) std::memcpy(data, answer.data(), count);
  return Good(count);
}

CommandResult SimDrive::Read10(const uint8_t* cdb, size_t cdbLength, uint8_t* data,
                               uint32_t available) {
  if (!hasMedium_)
    return CheckCondition(kSenseNotReady, kMediumNotPresent.asc, kMediumNotPresent.ascq);
  const uint32_t lba = (uint32_t{CdbByte(cdb, cdbLength, 2)} << 24) |
                       (uint32_t{CdbByte(cdb, cdbLength, 3)} << 16) |
                       (uint32_t{CdbByte(cdb, cdbLength, 4)} << 8) | CdbByte(cdb, cdbLength, 5);
  const uint32_t blocks = CdbWord(cdb, cdbLength, 7);
  if (uint64_t{lba} + blocks > kMediumBlocks)
    return CheckCondition(kSenseIllegalRequest, kLbaOutOfRange.asc, kLbaOutOfRange.ascq);
  const uint64_t wanted = uint64_t{blocks} * kBlockSize;
  const auto count = static_cast<uint32_t>(std::min<uint64_t>(wanted, available));
  for (uint32_t i = 0; i < count; ++i) data[i] = BlockByte(lba + i / kBlockSize, i % kBlockSize);
  return Good(count);
}

CommandResult SimDrive::StartStopUnit(const uint8_t* cdb, size_t cdbLength) {
  const uint8_t control = CdbByte(cdb, cdbLength, 4);
  const bool loej = (control & 0x02) != 0;
  const bool start = (control & 0x01) != 0;
  if (!loej) return Good();  // spinning up or down only
  if (!start) {
    if (preventRemoval_)
      return CheckCondition(kSenseIllegalRequest, kMediumRemovalPrevented.asc,
                            kMediumRemovalPrevented.ascq);
    hasMedium_ = false;
    return Good();
  }
  // Loading the tray brings the disc back: a medium change the host hears about.
  if (!hasMedium_) ChangeMedium(true);
  return Good();
}

CommandResult SimDrive::SendDiagnostic(const uint8_t* cdb, size_t cdbLength, const uint8_t* data,
                                       uint32_t available) {
  const bool selfTest = (CdbByte(cdb, cdbLength, 1) & 0x04) != 0;
  const uint32_t listLength = CdbWord(cdb, cdbLength, 3);
  if (selfTest && listLength == 0) return Good();

  diagnosticResult_.clear();
  auto invalidList = [this] {
    return CheckCondition(kSenseIllegalRequest, kInvalidFieldInParameterList.asc,
                          kInvalidFieldInParameterList.ascq);
  };
  if (available < listLength)
    return CheckCondition(kSenseIllegalRequest, kParameterListLengthError.asc,
                          kParameterListLengthError.ascq);
  if (listLength < 6 || data[0] != kVendorPage) return invalidList();
  const uint32_t pageLength = (uint32_t{data[2]} << 8) | data[3];
  if (pageLength + 4 != listLength) return invalidList();

  switch (data[5]) {
    case kFunctionIdentify: {
      if (identificationOverride_) {
        diagnosticResult_ = *identificationOverride_;
      } else {
        diagnosticResult_.assign(kIdentificationAnswerSize, 0);
        diagnosticResult_[0] = kVendorPage;
        diagnosticResult_[3] = static_cast<uint8_t>(kIdentificationAnswerSize - 4);
        diagnosticResult_[5] = kFunctionIdentify;
        for (size_t i = 0; i < 2; ++i)
          diagnosticResult_[6 + i] = static_cast<uint8_t>(
              i < identity_.hardwareCode.size() ? identity_.hardwareCode[i] : ' ');
      }
      return Good(0, listLength);
    }
    case kFunctionPrepare:
    case kFunctionTransfer:
      if (updateHandler_) return updateHandler_(*this, data, listLength);
      return Good(0, listLength);
    default:
      return invalidList();
  }
}

CommandResult SimDrive::ReceiveDiagnosticResults(const uint8_t* cdb, size_t cdbLength,
                                                 uint8_t* data, uint32_t available) {
  if (diagnosticResult_.empty())
    return CheckCondition(kSenseIllegalRequest, kCommandSequenceError.asc,
                          kCommandSequenceError.ascq);
  const uint32_t allocation = CdbWord(cdb, cdbLength, 3);
  const auto count =
      std::min({allocation, available, static_cast<uint32_t>(diagnosticResult_.size())});
  if (count > 0) std::memcpy(data, diagnosticResult_.data(), count);
  diagnosticResult_.clear();
  return Good(count);
}

}  // namespace fwu::sim
