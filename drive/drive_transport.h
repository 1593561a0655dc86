// The operation list that both SCSI transports implement, and what they share: the named
// commands build their CDB here, once for both; the recorded data buffer, the sense data of the
// last request, the error text, the device table, the logical-unit step with the UNIT ATTENTION
// retry and the scans' INQUIRY probe live here too. Each transport supplies its scan, its
// selection and the execution of one request.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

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
  // Requests one command may take: the first and up to six more after UNIT ATTENTION.
  static constexpr int kMaxAttempts = 7;
  static constexpr uint8_t kUnitAttention = 6;
  // Room for the larger of the two transports' sense data.
  static constexpr size_t kMaxSenseSize = 24;
  // The scans' INQUIRY: 44 bytes into a probe buffer of 256.
  static constexpr size_t kProbeBufferSize = 256;
  static constexpr uint8_t kProbeInquiryLength = 44;
  using ProbeInquiryCdb = std::array<uint8_t, 6>;
  static constexpr ProbeInquiryCdb kProbeInquiryCdb{0x12, 0, 0, 0, kProbeInquiryLength, 0};

  virtual ~DriveTransport() = default;
  DriveTransport(const DriveTransport&) = delete;
  DriveTransport& operator=(const DriveTransport&) = delete;

  virtual void Open() = 0;
  virtual void Close() = 0;

  virtual uint8_t ScanDevices() = 0;
  virtual void SelectDevice(uint8_t index) = 0;
  // A copy of the entry; empty for an index outside the table.
  std::string GetDeviceEntry(int index) const;
  // Records the caller's buffer and transfer length for the following commands; nothing else.
  void SetDataBuffer(uint8_t* buffer, uint32_t length);
  // Sense bytes 12 (ASC) and 13 (ASCQ) of the last request's sense data.
  void GetSenseCodes(uint8_t& asc, uint8_t& ascq) const;
  std::string GetErrorText() const { return errorText; }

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

  // State that tests and diagnostics look at.
  std::span<const uint8_t> SenseData() const { return {senseData.data(), senseSize_}; }
  const uint8_t* DataBuffer() const { return dataBuffer; }
  uint32_t DataLength() const { return dataLength; }

 protected:
  // `senseSize`: the sense bytes one request of this transport delivers (at most
  // kMaxSenseSize); `entryCount`: the slots of its device table.
  DriveTransport(size_t senseSize, size_t entryCount);

  // A named command is about to run: the ASPI transport records its name for its texts.
  virtual void NoteCommandName(const std::string& /*name*/) {}
  // Sends one request and records its sense data and error text. `timeoutSeconds` is the
  // command's time-out, which each transport uses in its own way.
  virtual uint8_t ExecuteRequest(const uint8_t* cdb, int cdbLength, uint32_t timeoutSeconds) = 0;

  // Puts `lun` into the CDB (in place), then sends it again while it fails with UNIT ATTENTION,
  // at most kMaxAttempts times in all. Returns the last request's status.
  uint8_t RunWithRetry(uint8_t* cdb, int cdbLength, uint32_t timeoutSeconds);

  // The scans' INQUIRY of the target addressed now, with the scan's own CDB, into `probe`
  // (zeroed first). Records no buffer afterwards: the probe buffer ends with the scan.
  using ProbeBuffer = std::array<uint8_t, kProbeBufferSize>;
  uint8_t ProbeInquiry(ProbeBuffer& probe, uint32_t timeoutSeconds);
  // TEST UNIT READY as a scan's probe sends it: named like the command, but bounded by the
  // probe's own time-out, so that a target that does not answer holds the scan no longer than
  // its INQUIRY would.
  uint8_t ProbeTestUnitReady(uint32_t timeoutSeconds);

  // The recorded buffer as one request uses it: the request copies into and back out of this
  // buffer, whatever is recorded meanwhile. A null buffer moves no bytes.
  struct CallerData {
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    void CopyTo(uint8_t* area) const;
    void CopyBackFrom(const uint8_t* area) const;
  };
  CallerData RecordedData() const;

  void ClearSense() { senseData.fill(0); }
  // Takes the transport's number of sense bytes from `sense`.
  void RecordSense(const uint8_t* sense);
  uint8_t SenseKey() const { return senseData[2] & 0x0F; }

  uint8_t lun = 0;
  uint8_t* dataBuffer = nullptr;
  uint32_t dataLength = 0;
  std::string errorText;
  std::vector<std::string> deviceEntries;

 private:
  // Builds the command's CDB from its layout and runs it with `timeoutSeconds`.
  uint8_t RunNamed(const std::string& name, CommandKind kind,
                   const std::array<uint32_t, 4>& arguments, uint32_t timeoutSeconds);
  uint8_t RunNamed(const std::string& name, CommandKind kind,
                   const std::array<uint32_t, 4>& arguments) {
    return RunNamed(name, kind, arguments, DefaultTimeoutSeconds());
  }

  const size_t senseSize_;
  // Bytes from senseSize_ on stay zero.
  std::array<uint8_t, kMaxSenseSize> senseData{};
};

}  // namespace fwu
