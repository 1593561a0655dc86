// The one process-wide object through which every drive command goes. It owns both transports
// and forwards each operation to the one the selector names.
#pragma once

#include <cstdint>
#include <string>

#include "drive/aspi_transport.h"
#include "drive/pass_through_transport.h"

namespace fwu {

class SystemServices;
class StorageDevices;
class AspiLayer;

class DriveAccess {
 public:
  // Opens both transports; the ASPI transport loads its layer only on the 9x family.
  DriveAccess(SystemServices& system, StorageDevices& storage, AspiLayer& aspi);
  // Closes the pass-through transport first, then the ASPI transport.
  ~DriveAccess();
  DriveAccess(const DriveAccess&) = delete;
  DriveAccess& operator=(const DriveAccess&) = delete;

  // Set once by the startup sequence: true on the NT family.
  void SetUsePassThrough(bool value) { usePassThrough = value; }
  bool UsesPassThrough() const { return usePassThrough; }

  uint8_t ScanDevices();
  std::string GetDeviceEntry(int index);
  void SelectDevice(uint8_t index);
  void SetDataBuffer(uint8_t* buffer, uint32_t length);
  void GetSenseCodes(uint8_t& asc, uint8_t& ascq);
  std::string GetErrorText();

  uint8_t TestUnitReady();
  uint8_t Inquiry(uint8_t allocationLength);
  uint8_t StartStopUnit(uint8_t start, uint8_t immed, uint8_t loej);
  uint8_t ReceiveDiagnosticResults(uint16_t allocationLength);
  uint8_t SendDiagnostic(uint8_t selfTest, uint16_t parameterListLength);
  uint8_t PreventAllowMediumRemoval(uint8_t prevent);
  uint8_t Read10(uint32_t lba, uint16_t blockCount, uint8_t fua, uint8_t relAdr);

  // timeoutSeconds 0 means the selected transport's default (ASPI 3600, pass-through 7200).
  uint8_t ExecuteCdb6(uint8_t* cdb, uint32_t timeoutSeconds);
  uint8_t ExecuteCdb10(uint8_t* cdb, uint32_t timeoutSeconds);
  uint8_t ExecuteCdb12(uint8_t* cdb, uint32_t timeoutSeconds);

  AspiTransport& Aspi() { return aspiTransport_; }
  PassThroughTransport& PassThrough() { return passThroughTransport_; }

 private:
  DriveTransport& Selected();

  bool usePassThrough = false;
  AspiTransport aspiTransport_;
  PassThroughTransport passThroughTransport_;
};

// Records a caller's buffer for the commands of one scope and records "no buffer" when the scope
// ends, so that no transport ever copies into a buffer whose owner is gone.
class ScopedDataBuffer {
 public:
  ScopedDataBuffer(DriveAccess& access, uint8_t* buffer, uint32_t length) : access_(access) {
    access_.SetDataBuffer(buffer, length);
  }
  ~ScopedDataBuffer() { access_.SetDataBuffer(nullptr, 0); }
  ScopedDataBuffer(const ScopedDataBuffer&) = delete;
  ScopedDataBuffer& operator=(const ScopedDataBuffer&) = delete;

 private:
  DriveAccess& access_;
};

}  // namespace fwu
