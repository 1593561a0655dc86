// Drive commands on the NT family: SCSI pass-through requests on the device of a drive letter.
// Every command opens the device, sends one request and closes it again.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "drive/drive_transport.h"
#include "platform/types.h"

namespace fwu {

class SystemServices;
class StorageDevices;

class PassThroughTransport : public DriveTransport {
 public:
  static constexpr int kSlotCount = 28;  // 0 to 25 found drives, 26 unused, 27 the probe
  static constexpr uint8_t kProbeSlot = 27;
  static constexpr uint32_t kProbeMaxTransfer = 65536;
  static constexpr uint32_t kDefaultMaxTransfer = 65536;  // when the adapter cannot be asked
  static constexpr uint32_t kMaxTransferLimit = 131072;
  static constexpr uint32_t kDefaultTimeout = 7200;
  static constexpr size_t kSenseSize = 24;
  static_assert(kSenseSize <= kMaxSenseSize);

  PassThroughTransport(SystemServices& system, StorageDevices& storage);
  ~PassThroughTransport() override = default;

  void Open() override;
  void Close() override;

  uint8_t ScanDevices() override;
  void SelectDevice(uint8_t index) override;
  uint32_t DefaultTimeoutSeconds() const override { return kDefaultTimeout; }

  // The adapter's largest transfer for the drive of a slot (0 when its device cannot be opened).
  uint32_t QueryMaxTransfer(uint8_t slot);

  // State that tests and diagnostics look at.
  int DeviceCount() const { return deviceCount; }
  uint8_t CurrentDevice() const { return currentDevice; }
  uint32_t MaxTransfer(uint8_t slot) const { return slot < kSlotCount ? maxTransfer[slot] : 0; }
  bool Busy(uint8_t slot) const { return slot < kSlotCount && busy[slot] != 0; }

 protected:
  // Every request carries the fixed device time-out of 200 seconds, whatever the command's.
  uint8_t ExecuteRequest(const uint8_t* cdb, int cdbLength, uint32_t timeoutSeconds) override;

 private:
  // CreateFileA of "\\.\" and the slot's drive letter; kInvalidHandleValue on failure, with the
  // error code in `error`.
  Handle OpenDevice(uint8_t slot, uint32_t& error);

  SystemServices& system_;
  StorageDevices& storage_;

  uint8_t currentDevice = kProbeSlot;

  std::array<uint32_t, kSlotCount> maxTransfer{};
  std::array<int, kSlotCount> busy{};
  int deviceCount = 0;
};

}  // namespace fwu
