#include "drive/drive_transport.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "drive/scsi_commands.h"
#include "platform/number_text.h"

namespace fwu {

namespace {

// "name(%X)(%X)": the form in which two of the command names carry their arguments.
std::string NameWithArguments(const char* name, uint32_t first, uint32_t second) {
  std::string text(name);
  text += '(';
  text += HexText(first);
  text += ")(";
  text += HexText(second);
  text += ')';
  return text;
}

constexpr char kTestUnitReadyName[] = "Test Unit Ready";

}  // namespace

DriveTransport::DriveTransport(size_t senseSize, size_t entryCount)
    : deviceEntries(entryCount), senseSize_(std::min(senseSize, kMaxSenseSize)) {}

std::string DriveTransport::GetDeviceEntry(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= deviceEntries.size()) return {};
  return deviceEntries[index];
}

void DriveTransport::SetDataBuffer(uint8_t* buffer, uint32_t length) {
  dataBuffer = buffer;
  dataLength = length;
}

void DriveTransport::GetSenseCodes(uint8_t& asc, uint8_t& ascq) const {
  asc = senseData[12];
  ascq = senseData[13];
}

void DriveTransport::RecordSense(const uint8_t* sense) {
  std::memcpy(senseData.data(), sense, senseSize_);
}

DriveTransport::CallerData DriveTransport::RecordedData() const {
  return {dataBuffer, dataBuffer != nullptr ? dataLength : 0};
}

void DriveTransport::CallerData::CopyTo(uint8_t* area) const {
  if (length != 0) std::memcpy(area, buffer, length);
}

void DriveTransport::CallerData::CopyBackFrom(const uint8_t* area) const {
  if (length != 0) std::memcpy(buffer, area, length);
}

uint8_t DriveTransport::RunWithRetry(uint8_t* cdb, int cdbLength, uint32_t timeoutSeconds) {
  ApplyLogicalUnit(cdb, lun);
  for (int attempt = 1;; ++attempt) {
    const uint8_t result = ExecuteRequest(cdb, cdbLength, timeoutSeconds);
    if (result == status::kSuccess || attempt >= kMaxAttempts) return result;
    if (SenseKey() != kUnitAttention) return result;
  }
}

uint8_t DriveTransport::ProbeInquiry(ProbeBuffer& probe, uint32_t timeoutSeconds) {
  probe.fill(0);
  ProbeInquiryCdb cdb = kProbeInquiryCdb;
  SetDataBuffer(probe.data(), kProbeInquiryLength);
  const uint8_t result = RunWithRetry(cdb.data(), static_cast<int>(cdb.size()), timeoutSeconds);
  SetDataBuffer(nullptr, 0);
  return result;
}

uint8_t DriveTransport::RunNamed(const std::string& name, CommandKind kind,
                                 const std::array<uint32_t, 4>& arguments,
                                 uint32_t timeoutSeconds) {
  std::array<uint8_t, kMaxCdbLength> cdb{};
  const int length = BuildCdb(kind, arguments, cdb.data());
  NoteCommandName(name);
  return RunWithRetry(cdb.data(), length, timeoutSeconds);
}

uint8_t DriveTransport::ProbeTestUnitReady(uint32_t timeoutSeconds) {
  return RunNamed(kTestUnitReadyName, CommandKind::kTestUnitReady, {}, timeoutSeconds);
}

uint8_t DriveTransport::TestUnitReady() {
  return RunNamed(kTestUnitReadyName, CommandKind::kTestUnitReady, {});
}

uint8_t DriveTransport::Inquiry(uint8_t allocationLength) {
  return RunNamed("Inquiry", CommandKind::kInquiry, {allocationLength});
}

uint8_t DriveTransport::StartStopUnit(uint8_t start, uint8_t immed, uint8_t loej) {
  return RunNamed(NameWithArguments("Stat/StopUnit", start, loej), CommandKind::kStartStopUnit,
                  {start, immed, loej});
}

uint8_t DriveTransport::ReceiveDiagnosticResults(uint16_t allocationLength) {
  return RunNamed("Receive Diagnostic Results", CommandKind::kReceiveDiagnosticResults,
                  {allocationLength});
}

uint8_t DriveTransport::SendDiagnostic(uint8_t selfTest, uint16_t parameterListLength) {
  return RunNamed("Send Diagnostic", CommandKind::kSendDiagnostic, {selfTest, parameterListLength});
}

uint8_t DriveTransport::PreventAllowMediumRemoval(uint8_t prevent) {
  return RunNamed("Prevent/Allow Medium Removal", CommandKind::kPreventAllowMediumRemoval,
                  {prevent});
}

uint8_t DriveTransport::Read10(uint32_t lba, uint16_t blockCount, uint8_t fua, uint8_t relAdr) {
  return RunNamed(NameWithArguments("Read(Group1)", lba, blockCount), CommandKind::kRead10,
                  {lba, blockCount, fua, relAdr});
}

uint8_t DriveTransport::ExecuteCdb6(uint8_t* cdb, uint32_t timeoutSeconds) {
  return RunWithRetry(cdb, 6, timeoutSeconds == 0 ? DefaultTimeoutSeconds() : timeoutSeconds);
}

uint8_t DriveTransport::ExecuteCdb10(uint8_t* cdb, uint32_t timeoutSeconds) {
  return RunWithRetry(cdb, 10, timeoutSeconds == 0 ? DefaultTimeoutSeconds() : timeoutSeconds);
}

uint8_t DriveTransport::ExecuteCdb12(uint8_t* cdb, uint32_t timeoutSeconds) {
  return RunWithRetry(cdb, 12, timeoutSeconds == 0 ? DefaultTimeoutSeconds() : timeoutSeconds);
}

}  // namespace fwu
