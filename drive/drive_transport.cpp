#include "drive/drive_transport.h"

#include <array>
#include <cstdio>

#include "drive/scsi_commands.h"

namespace fwu {

namespace {

// "name(%X)(%X)": the form in which two of the command names carry their arguments.
std::string NameWithArguments(const char* name, uint32_t first, uint32_t second) {
  char text[64];
  std::snprintf(text, sizeof text, "%s(%X)(%X)", name, first, second);
  return text;
}

}  // namespace

uint8_t DriveTransport::RunNamed(const std::string& name, CommandKind kind,
                                 const std::array<uint32_t, 4>& arguments) {
  std::array<uint8_t, kMaxCdbLength> cdb{};
  const int length = BuildCdb(kind, arguments, cdb.data());
  return RunNamedCommand(name, cdb.data(), length, DefaultTimeoutSeconds());
}

uint8_t DriveTransport::TestUnitReady() {
  return RunNamed("Test Unit Ready", CommandKind::kTestUnitReady, {});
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
