#include "drive/pass_through_transport.h"

#include <algorithm>
#include <memory>

#include "drive/device_entry.h"
#include "drive/request_block.h"
#include "drive/request_staging.h"
#include "drive/status_texts.h"
#include "platform/storage_devices.h"
#include "platform/system_services.h"

namespace fwu {

namespace {

// The header's DataIn for each direction.
constexpr DirectionValues kIoctlDirections{kScsiIoctlDataOut, kScsiIoctlDataIn,
                                           kScsiIoctlDataUnspecified};

}  // namespace

PassThroughTransport::PassThroughTransport(SystemServices& system, StorageDevices& storage)
    : DriveTransport(kSenseSize, kSlotCount), system_(system), storage_(storage) {}

void PassThroughTransport::Open() {
  errorText.clear();
  deviceCount = 0;
  SetDataBuffer(nullptr, 0);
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
  ProbeBuffer probe{};
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const char root[3] = {letter, ':', '\0'};
    deviceEntries[kProbeSlot] = root;
    if (storage_.GetDriveType(root) != win::kDriveCdrom) continue;

    // Goes to slot 27 and so to the letter being probed.
    if (ProbeInquiry(probe, DefaultTimeoutSeconds()) != status::kSuccess) continue;

    const std::span<const uint8_t> inquiry(probe.data(), kProbeInquiryLength);
    if (!IsListedDeviceType(inquiry) || !HasModelProduct(inquiry)) continue;

    deviceEntries[found] = PassThroughDeviceEntry(letter, inquiry);
    maxTransfer[found] = QueryMaxTransfer(static_cast<uint8_t>(found));
    ++found;
  }
  deviceCount = found;
  return static_cast<uint8_t>(found);
}

void PassThroughTransport::SelectDevice(uint8_t index) {
  currentDevice = index;
  lun = 0;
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

uint8_t PassThroughTransport::ExecuteRequest(const uint8_t* cdb, int cdbLength,
                                             uint32_t /*timeoutSeconds*/) {
  ClearSense();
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
  const BusyMark inUse(busy[slot]);
  if (maxTransfer[slot] < dataLength || dataLength > kRequestBlockDataCapacity) {
    errorText = "Buffer Too Big";
    return status::kBufferTooBig;
  }
  errorText.clear();

  uint32_t error = 0;
  const Handle device = OpenDevice(slot, error);
  if (device == kInvalidHandleValue) {
    errorText = HandleErrorText(system_, error);
    return status::kFailure;
  }

  const CallerData caller = RecordedData();
  auto block = std::make_unique<RequestBlock>();
  uint8_t* const data = RequestData(*block);
  ScsiPassThroughDirect& header = block->header;
  header.Length = sizeof(ScsiPassThroughDirect);
  header.TargetId = 1;
  header.CdbLength = CopyCdb(header.Cdb, cdb, cdbLength);
  header.SenseInfoLength = kRequestSenseLength;
  header.DataIn = ForDirection(cdb[0], kIoctlDirections);
  header.DataTransferLength = dataLength;
  header.TimeOutValue = kDeviceTimeoutSeconds;
  header.DataBuffer = data;
  header.SenseInfoOffset = kSenseInfoOffset;
  caller.CopyTo(data);

  uint32_t returned = 0;
  const bool ok =
      storage_.DeviceIoControl(device, win::kIoctlScsiPassThroughDirect, block.get(),
                               kRequestBlockSize, block.get(), kRequestBlockSize, returned);
  const uint32_t ioctlError = ok ? 0 : storage_.GetLastError();
  caller.CopyBackFrom(data);
  storage_.CloseHandle(device);

  if (!ok) {
    errorText = RequestRefusedText(system_, ioctlError);
    return status::kFailure;
  }

  const uint8_t scsiStatus = header.ScsiStatus;
  const uint8_t result = scsiStatus == 0 ? status::kSuccess : status::kFailure;
  // The sense bytes are read from the block's own sense buffer, wherever the driver claims to
  // have put them.
  RecordSense(block->senseBuffer);
  if (result == status::kFailure) {
    errorText = ComposePassThroughErrorText(scsiStatus, SenseData());
  }
  return result;
}

}  // namespace fwu
