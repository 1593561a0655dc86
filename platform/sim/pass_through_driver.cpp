#include "platform/sim/pass_through_driver.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace fwu::sim {

namespace {
constexpr uint32_t kErrorNoAccess = 998;  // the data buffer cannot be reached

DataDirection DirectionOf(uint8_t dataIn) {
  switch (dataIn) {
    case kScsiIoctlDataOut:
      return DataDirection::kOut;
    case kScsiIoctlDataIn:
      return DataDirection::kIn;
    default:
      return DataDirection::kUnspecified;
  }
}

IoctlOutcome Failure(uint32_t error) {
  IoctlOutcome outcome;
  outcome.error = error;
  return outcome;
}
}  // namespace

IoctlOutcome PassThroughDriver::DeviceIoControl(uint32_t controlCode, void* inBuffer,
                                                uint32_t inSize, void* outBuffer, uint32_t outSize,
                                                uint64_t nowMs) const {
  switch (controlCode) {
    case win::kIoctlScsiPassThroughDirect:
      return PassThroughDirect(inBuffer, inSize, outBuffer, outSize, nowMs);
    case win::kIoctlScsiGetCapabilities:
      return GetCapabilities(outBuffer, outSize);
    default:
      return Failure(kErrorInvalidFunction);
  }
}

uint32_t PassThroughDriver::Validate(const ScsiPassThroughDirect& header, uint32_t inSize,
                                     uint32_t outSize) const {
  constexpr auto kHeaderSize = static_cast<uint32_t>(sizeof(ScsiPassThroughDirect));
  if (inSize < kHeaderSize || outSize < kHeaderSize) return win::kErrorInvalidParameter;
  if (header.Length != kHeaderSize) return win::kErrorInvalidParameter;
  if (header.CdbLength == 0 || header.CdbLength > sizeof(header.Cdb))
    return win::kErrorInvalidParameter;
  if (header.DataIn > kScsiIoctlDataUnspecified) return win::kErrorInvalidParameter;
  if (header.SenseInfoLength > 0 &&
      uint64_t{header.SenseInfoOffset} + header.SenseInfoLength > outSize)
    return win::kErrorInvalidParameter;
  if (header.DataTransferLength > letter_.maximumTransferLength) return win::kErrorInvalidParameter;
  if (header.DataTransferLength > 0) {
    if (header.DataBuffer == nullptr) return kErrorNoAccess;
    if ((reinterpret_cast<uintptr_t>(header.DataBuffer) & letter_.alignmentMask) != 0)
      return win::kErrorInvalidParameter;
  }
  return win::kErrorSuccess;
}

IoctlOutcome PassThroughDriver::PassThroughDirect(void* inBuffer, uint32_t inSize, void* outBuffer,
                                                  uint32_t outSize, uint64_t nowMs) const {
  if (inBuffer == nullptr || outBuffer == nullptr) return Failure(win::kErrorInvalidParameter);
  // Like the system, work on a copy of the input and return the first bytesReturned bytes of it
  // in the output buffer; only the data move directly to and from the caller's DataBuffer.
  std::vector<uint8_t> system(std::max(inSize, outSize), 0);
  std::memcpy(system.data(), inBuffer, inSize);
  ScsiPassThroughDirect header{};
  if (inSize >= sizeof header) std::memcpy(&header, system.data(), sizeof header);
  if (uint32_t error = Validate(header, inSize, outSize); error != win::kErrorSuccess)
    return Failure(error);
  if (letter_.ioctlError) return Failure(*letter_.ioctlError);
  if (letter_.drive == nullptr) return Failure(win::kErrorNotReady);

  auto* data = static_cast<uint8_t*>(header.DataBuffer);
  const CommandResult result = letter_.drive->Execute(
      header.Cdb, header.CdbLength, header.DataTransferLength > 0 ? data : nullptr,
      header.DataTransferLength, DirectionOf(header.DataIn), nowMs);
  IoctlOutcome outcome;
  outcome.reachedDrive = true;
  if (!result.completed) {
    // The port driver gives up after the request's own time-out.
    outcome.completed = false;
    outcome.error = win::kErrorSemTimeout;
    outcome.durationMs = uint64_t{header.TimeOutValue} * 1000;
    return outcome;
  }

  // The header's fields first, then the sense bytes wherever the caller put them.
  header.ScsiStatus = result.status;
  const uint32_t senseCount = std::min<uint32_t>(header.SenseInfoLength, result.senseLength);
  header.SenseInfoLength = static_cast<uint8_t>(senseCount);
  if (header.DataIn == kScsiIoctlDataIn ||
      (header.DataIn == kScsiIoctlDataUnspecified && result.dataInLength > 0))
    header.DataTransferLength = result.dataInLength;
  std::memcpy(system.data(), &header, sizeof header);
  if (senseCount > 0)
    std::memcpy(system.data() + header.SenseInfoOffset, result.sense.data(), senseCount);

  outcome.bytesReturned = static_cast<uint32_t>(sizeof(ScsiPassThroughDirect));
  if (senseCount > 0)
    outcome.bytesReturned = std::max(outcome.bytesReturned, header.SenseInfoOffset + senseCount);
  std::memcpy(outBuffer, system.data(), outcome.bytesReturned);
  outcome.succeeded = true;
  outcome.durationMs = result.durationMs;
  return outcome;
}

IoctlOutcome PassThroughDriver::GetCapabilities(void* outBuffer, uint32_t outSize) const {
  if (outBuffer == nullptr || outSize < kCapabilitiesSize)
    return Failure(win::kErrorInsufficientBuffer);
  if (letter_.capabilitiesError) return Failure(*letter_.capabilitiesError);
  IoScsiCapabilities capabilities{};
  capabilities.Length = kCapabilitiesSize;
  capabilities.MaximumTransferLength = letter_.maximumTransferLength;
  capabilities.MaximumPhysicalPages = letter_.maximumTransferLength / 4096 + 1;
  capabilities.SupportedAsynchronousEvents = 0;
  capabilities.AlignmentMask = letter_.alignmentMask;
  capabilities.TaggedQueuing = 0;
  capabilities.AdapterScansDown = 0;
  capabilities.AdapterUsesPio = 0;
  std::memcpy(outBuffer, &capabilities, kCapabilitiesSize);
  IoctlOutcome outcome;
  outcome.succeeded = true;
  outcome.bytesReturned = kCapabilitiesSize;
  return outcome;
}

}  // namespace fwu::sim
