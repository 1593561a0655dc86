// The operation list that both SCSI transports implement. The named commands build their CDB
// here, once for both transports; each transport then runs it with its own retry rule.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "drive/scsi_commands.h"

namespace fwu {

// Command statuses shared by both transports. 1 is success; every other value is a failure.
namespace status {
inline constexpr uint8_t kPending = 0x00;  // ASPI: not ended within the time-out
inline constexpr uint8_t kSuccess = 0x01;
inline constexpr uint8_t kFailure = 0x04;
inline constexpr uint8_t kFailedInit = 0xE4;
inline constexpr uint8_t kBufferTooBig = 0xE6;
inline constexpr uint8_t kDeviceBusy = 0xFD;
inline constexpr uint8_t kNoMemory = 0xFE;
}  // namespace status

class DriveTransport {
 public:
  virtual ~DriveTransport() = default;

  virtual void Open() = 0;
  virtual void Close() = 0;

  virtual uint8_t ScanDevices() = 0;
  virtual std::string GetDeviceEntry(int index) = 0;
  virtual void SelectDevice(uint8_t index) = 0;
  virtual void SetDataBuffer(uint8_t* buffer, uint32_t length) = 0;
  virtual void GetSenseCodes(uint8_t& asc, uint8_t& ascq) = 0;
  virtual std::string GetErrorText() = 0;

  // Time-out used by the named commands and by ExecuteCdbN when given 0.
  virtual uint32_t DefaultTimeoutSeconds() const = 0;

  uint8_t TestUnitReady();
  uint8_t Inquiry(uint8_t allocationLength);
  uint8_t StartStopUnit(uint8_t start, uint8_t immed, uint8_t loej);
  uint8_t ReceiveDiagnosticResults(uint16_t allocationLength);
  uint8_t SendDiagnostic(uint8_t selfTest, uint16_t parameterListLength);
  uint8_t PreventAllowMediumRemoval(uint8_t prevent);
  uint8_t Read10(uint32_t lba, uint16_t blockCount, uint8_t fua, uint8_t relAdr);

  // The caller's CDB; the logical-unit step changes byte 1 in place.
  uint8_t ExecuteCdb6(uint8_t* cdb, uint32_t timeoutSeconds);
  uint8_t ExecuteCdb10(uint8_t* cdb, uint32_t timeoutSeconds);
  uint8_t ExecuteCdb12(uint8_t* cdb, uint32_t timeoutSeconds);

 protected:
  // A named command: `name` is the command name the ASPI transport records for its texts.
  virtual uint8_t RunNamedCommand(const std::string& name, uint8_t* cdb, int cdbLength,
                                  uint32_t timeoutSeconds) = 0;
  // Runs a CDB with the transport's logical-unit step and UNIT ATTENTION retry.
  virtual uint8_t RunWithRetry(uint8_t* cdb, int cdbLength, uint32_t timeoutSeconds) = 0;

 private:
  // Builds the command's CDB from its layout and runs it with the default time-out.
  uint8_t RunNamed(const std::string& name, CommandKind kind,
                   const std::array<uint32_t, 4>& arguments);
};

}  // namespace fwu
