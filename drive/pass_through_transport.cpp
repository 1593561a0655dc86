#include "drive/pass_through_transport.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "drive/device_entry.h"
#include "drive/request_block.h"
#include "drive/status_texts.h"
#include "platform/storage_devices.h"
#include "platform/system_services.h"

namespace fwu {

namespace {

constexpr size_t kProbeBufferSize = 256;
constexpr uint8_t kProbeInquiryLength = 44;
constexpr uint8_t kUnitAttention = 6;

uint8_t IoctlDirection(uint8_t code) {
  switch (DirectionOf(code)) {
    case TransferDirection::kToDrive:
      return kScsiIoctlDataOut;
    case TransferDirection::kFromDrive:
      return kScsiIoctlDataIn;
    case TransferDirection::kUnspecified:
      break;
  }
  return kScsiIoctlDataUnspecified;
}

}  // namespace

PassThroughTransport::PassThroughTransport(SystemServices& system, StorageDevices& storage)
    : system_(system), storage_(storage) {}

void PassThroughTransport::Open() {
  errorText.clear();
  deviceCount = 0;
  dataBuffer = nullptr;
  dataLength = 0;
}

void PassThroughTransport::Close() {
  errorText.clear();
  errorText.shrink_to_fit();
  for (auto& entry : deviceEntries) {
    entry.clear();
    entry.shrink_to_fit();
  }
}

uint8_t PassThroughTransport::ScanDevices() {
  currentDevice = kProbeSlot;
  busy[kProbeSlot] = 0;
  maxTransfer[kProbeSlot] = kProbeMaxTransfer;
  int found = 0;
  std::array<uint8_t, kProbeBufferSize> probe{};
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    probe.fill(0);
    const char root[3] = {letter, ':', '\0'};
    deviceEntries[kProbeSlot] = root;
    if (storage_.GetDriveType(root) != win::kDriveCdrom) continue;

    SetDataBuffer(probe.data(), kProbeInquiryLength);
    const uint8_t status = Inquiry(kProbeInquiryLength);
    // The probe buffer ends with the scan: nothing may copy into it afterwards.
    SetDataBuffer(nullptr, 0);
    if (status != status::kSuccess) continue;

    const std::span<const uint8_t> inquiry(probe.data(), kProbeInquiryLength);
    if (!IsListedDeviceType(inquiry) || !HasModelProduct(inquiry)) continue;

    deviceEntries[found] = PassThroughDeviceEntry(letter, inquiry);
    maxTransfer[found] = QueryMaxTransfer(static_cast<uint8_t>(found));
    ++found;
  }
  deviceCount = found;
  return static_cast<uint8_t>(found);
}

std::string PassThroughTransport::GetDeviceEntry(int index) {
  if (index < 0 || index >= kSlotCount) return {};
  return deviceEntries[index];
}

void PassThroughTransport::SelectDevice(uint8_t index) {
  currentDevice = index;
  lun = 0;
}

void PassThroughTransport::SetDataBuffer(uint8_t* buffer, uint32_t length) {
  dataBuffer = buffer;
  dataLength = length;
}

void PassThroughTransport::GetSenseCodes(uint8_t& asc, uint8_t& ascq) {
  asc = senseData[12];
  ascq = senseData[13];
}

std::string PassThroughTransport::GetErrorText() {
  return errorText;
}

Handle PassThroughTransport::OpenDevice(uint8_t slot, uint32_t& error) {
  const std::string path = "\\\\.\\" + deviceEntries[slot].substr(0, 2);
  const Handle device =
      storage_.CreateFile(path.c_str(), win::kGenericRead | win::kGenericWrite,
                          win::kFileShareRead | win::kFileShareWrite, win::kOpenExisting, 0);
  error = device == kInvalidHandleValue ? storage_.GetLastError() : 0;
  return device;
}

uint32_t PassThroughTransport::QueryMaxTransfer(uint8_t slot) {
  errorText.clear();
  if (slot >= kSlotCount) return 0;
  uint32_t error = 0;
  const Handle device = OpenDevice(slot, error);
  if (device == kInvalidHandleValue) {
    errorText = HandleErrorText(system_, error);
    busy[slot] = 0;
    return 0;
  }
  IoScsiCapabilities capabilities{};
  uint32_t returned = 0;
  const bool ok = storage_.DeviceIoControl(device, win::kIoctlScsiGetCapabilities, nullptr, 0,
                                           &capabilities, sizeof capabilities, returned);
  storage_.CloseHandle(device);
  // An answer too short to hold MaximumTransferLength tells as little as a failed call.
  constexpr uint32_t kNeeded = offsetof(IoScsiCapabilities, MaximumTransferLength) +
                               sizeof(capabilities.MaximumTransferLength);
  if (!ok || returned < kNeeded) return kDefaultMaxTransfer;
  return std::min(capabilities.MaximumTransferLength, kMaxTransferLimit);
}

uint8_t PassThroughTransport::RunNamedCommand(const std::string& /*name*/, uint8_t* cdb,
                                              int cdbLength, uint32_t timeoutSeconds) {
  return RunWithRetry(cdb, cdbLength, timeoutSeconds);
}

uint8_t PassThroughTransport::RunWithRetry(uint8_t* cdb, int cdbLength,
                                           uint32_t /*timeoutSeconds*/) {
  // Every request carries the fixed device time-out instead of the caller's.
  ApplyLogicalUnit(cdb, lun);
  for (int attempt = 1;; ++attempt) {
    const uint8_t status = ExecuteRequest(cdb, cdbLength);
    if (status == status::kSuccess || attempt >= kMaxAttempts) return status;
    if ((senseData[2] & 0x0F) != kUnitAttention) return status;
  }
}

uint8_t PassThroughTransport::ExecuteRequest(const uint8_t* cdb, int cdbLength) {
  senseData.fill(0);
  if (currentDevice >= kSlotCount) {
    // A slot outside the table names no device.
    errorText = HandleErrorText(system_, win::kErrorInvalidParameter);
    return status::kFailure;
  }
  const uint8_t slot = currentDevice;
  if (busy[slot] != 0) {
    errorText = "Inuse";
    return status::kDeviceBusy;
  }
  busy[slot] = 1;
  if (maxTransfer[slot] < dataLength || dataLength > kRequestBlockDataCapacity) {
    errorText = "Buffer Too Big";
    busy[slot] = 0;
    return status::kBufferTooBig;
  }
  errorText.clear();

  uint32_t error = 0;
  const Handle device = OpenDevice(slot, error);
  if (device == kInvalidHandleValue) {
    errorText = HandleErrorText(system_, error);
    busy[slot] = 0;
    return status::kFailure;
  }

  // The buffer this request copies from and back into, whatever is recorded meanwhile.
  uint8_t* const buffer = dataBuffer;
  const uint32_t length = buffer != nullptr ? dataLength : 0;

  auto block = std::make_unique<RequestBlock>();
  uint8_t* const data = RequestData(*block);
  ScsiPassThroughDirect& header = block->header;
  header.Length = sizeof(ScsiPassThroughDirect);
  header.TargetId = 1;
  const auto commandLength = static_cast<uint8_t>(std::clamp(cdbLength, 0, 16));
  header.CdbLength = commandLength;
  header.SenseInfoLength = kRequestSenseLength;
  header.DataIn = IoctlDirection(cdb[0]);
  header.DataTransferLength = dataLength;
  header.TimeOutValue = kDeviceTimeoutSeconds;
  header.DataBuffer = data;
  header.SenseInfoOffset = kSenseInfoOffset;
  std::memcpy(header.Cdb, cdb, commandLength);
  if (length != 0) std::memcpy(data, buffer, length);

  uint32_t returned = 0;
  const bool ok =
      storage_.DeviceIoControl(device, win::kIoctlScsiPassThroughDirect, block.get(),
                               kRequestBlockSize, block.get(), kRequestBlockSize, returned);
  const uint32_t ioctlError = ok ? 0 : storage_.GetLastError();
  if (length != 0) std::memcpy(buffer, data, length);
  storage_.CloseHandle(device);

  if (!ok) {
    errorText = RequestRefusedText(system_, ioctlError);
    busy[slot] = 0;
    return status::kFailure;
  }

  const uint8_t scsiStatus = header.ScsiStatus;
  const uint8_t result = scsiStatus == 0 ? status::kSuccess : status::kFailure;
  // The sense bytes are read from the block's own sense buffer, wherever the driver claims to
  // have put them.
  std::memcpy(senseData.data(), block->senseBuffer, senseData.size());
  if (result == status::kFailure) {
    errorText = ComposePassThroughErrorText(scsiStatus, senseData);
  }
  busy[slot] = 0;
  return result;
}

}  // namespace fwu
