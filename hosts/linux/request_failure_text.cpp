#include "hosts/linux/request_failure_text.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace fwu::linux_tool {

namespace {

using linux_platform::RequestFailure;

struct Named {
  uint8_t code;
  const char* name;
};

constexpr std::array kCommands{
    Named{0x00, "TEST UNIT READY"},
    Named{0x03, "REQUEST SENSE"},
    Named{0x12, "INQUIRY"},
    Named{0x1B, "START STOP UNIT"},
    Named{0x1C, "RECEIVE DIAGNOSTIC RESULTS"},
    Named{0x1D, "SEND DIAGNOSTIC"},
    Named{0x1E, "PREVENT ALLOW MEDIUM REMOVAL"},
    Named{0x28, "READ(10)"},
    Named{0x4A, "GET EVENT STATUS NOTIFICATION"},
};

constexpr std::array kStatuses{
    Named{0x02, "CHECK CONDITION"},
    Named{0x04, "CONDITION MET"},
    Named{0x08, "BUSY"},
    Named{0x10, "INTERMEDIATE"},
    Named{0x14, "INTERMEDIATE-CONDITION MET"},
    Named{0x18, "RESERVATION CONFLICT"},
    Named{0x22, "COMMAND TERMINATED"},
    Named{0x28, "TASK SET FULL"},
    Named{0x30, "ACA ACTIVE"},
    Named{0x40, "TASK ABORTED"},
};

constexpr std::array<const char*, 16> kSenseKeys{
    "No Sense",       "Recovered Error", "Not Ready",      "Medium Error",
    "Hardware Error", "Illegal Request", "Unit Attention", "Data Protect",
    "Blank Check",    "Vendor Specific", "Copy Aborted",   "Aborted Command",
    "Reserved",       "Volume Overflow", "Miscompare",     "Completed",
};

struct AdditionalSense {
  uint8_t asc;
  uint8_t ascq;
  const char* text;
};

// The pairs an optical drive reports around identification and a firmware download.
constexpr std::array kAdditionalSense{
    AdditionalSense{0x00, 0x00, "No additional sense information"},
    AdditionalSense{0x04, 0x00, "Logical unit not ready, cause not reportable"},
    AdditionalSense{0x04, 0x01, "Logical unit is in process of becoming ready"},
    AdditionalSense{0x04, 0x02, "Logical unit not ready, initializing command required"},
    AdditionalSense{0x04, 0x03, "Logical unit not ready, manual intervention required"},
    AdditionalSense{0x04, 0x07, "Logical unit not ready, operation in progress"},
    AdditionalSense{0x08, 0x00, "Logical unit communication failure"},
    AdditionalSense{0x08, 0x01, "Logical unit communication time-out"},
    AdditionalSense{0x1A, 0x00, "Parameter list length error"},
    AdditionalSense{0x20, 0x00, "Invalid command operation code"},
    AdditionalSense{0x24, 0x00, "Invalid field in cdb"},
    AdditionalSense{0x25, 0x00, "Logical unit not supported"},
    AdditionalSense{0x26, 0x00, "Invalid field in parameter list"},
    AdditionalSense{0x26, 0x01, "Parameter not supported"},
    AdditionalSense{0x26, 0x02, "Parameter value invalid"},
    AdditionalSense{0x28, 0x00, "Not ready to ready change, medium may have changed"},
    AdditionalSense{0x29, 0x00, "Power on, reset, or bus device reset occurred"},
    AdditionalSense{0x29, 0x01, "Power on occurred"},
    AdditionalSense{0x29, 0x02, "SCSI bus reset occurred"},
    AdditionalSense{0x29, 0x03, "Bus device reset function occurred"},
    AdditionalSense{0x29, 0x04, "Device internal reset"},
    AdditionalSense{0x2C, 0x00, "Command sequence error"},
    AdditionalSense{0x3A, 0x00, "Medium not present"},
    AdditionalSense{0x3E, 0x00, "Logical unit has not self-configured yet"},
    AdditionalSense{0x3F, 0x01, "Microcode has been changed"},
    AdditionalSense{0x44, 0x00, "Internal target failure"},
    AdditionalSense{0x47, 0x00, "SCSI parity error"},
    AdditionalSense{0x4E, 0x00, "Overlapped commands attempted"},
    AdditionalSense{0x53, 0x02, "Medium removal prevented"},
    AdditionalSense{0x5A, 0x01, "Operator medium removal request"},
};

std::string Hex(uint8_t value) {
  char out[8];
  std::snprintf(out, sizeof out, "%02Xh", value);
  return out;
}

std::string NameOf(uint8_t code, const auto& table, const char* prefix) {
  for (const auto& entry : table)
    if (entry.code == code) return entry.name;
  char out[24];
  std::snprintf(out, sizeof out, "%s0x%02X", prefix, code);
  return out;
}

}  // namespace

std::string CommandName(uint8_t opcode) {
  return NameOf(opcode, kCommands, "");
}

std::string FailedCommandName(const ToolText& text, const RequestFailure& failure) {
  return failure.open ? text(TextId::LinuxOpenCommand) : CommandName(failure.opcode);
}

std::string ScsiStatusName(uint8_t status) {
  return NameOf(status, kStatuses, "status ");
}

std::string SenseKeyName(uint8_t key) {
  return kSenseKeys[key & 0x0F];
}

std::string AdditionalSenseText(uint8_t asc, uint8_t ascq) {
  for (const auto& entry : kAdditionalSense)
    if (entry.asc == asc && entry.ascq == ascq) return entry.text;
  char out[40];
  std::snprintf(out, sizeof out, "ASC 0x%02X, ASCQ 0x%02X", asc, ascq);
  return out;
}

std::string Seconds(uint32_t milliseconds) {
  char out[24];
  std::snprintf(out, sizeof out, "%.1f", milliseconds / 1000.0);
  return out;
}

std::string DescribeFailure(const ToolText& text, const RequestFailure& failure) {
  const std::string command = FailedCommandName(text, failure);
  if (failure.open && failure.Refused())
    return text(TextId::LinuxOpenRefused, {failure.device, std::strerror(failure.error)});
  if (failure.Refused())
    return text(TextId::LinuxRefused, {failure.device, command, std::strerror(failure.error)});
  if (failure.TimedOut())
    return text(TextId::LinuxTimedOut, {failure.device, command, Seconds(failure.timeoutMs)});
  if (failure.error != 0) {
    return text(TextId::LinuxCommandError, {failure.device, command, Seconds(failure.elapsedMs),
                                            std::strerror(failure.error)});
  }
  std::string out = text(
      TextId::LinuxCommandStatus,
      {failure.device, command, ScsiStatusName(failure.scsiStatus), Seconds(failure.elapsedMs)});
  // Fixed format (70h, 71h): key in byte 2, ASC and ASCQ in 12 and 13; descriptor format
  // (72h, 73h): in bytes 1, 2 and 3.
  const auto& sense = failure.sense;
  const uint8_t format = sense[0] & 0x7F;
  uint8_t key = 0, asc = 0, ascq = 0;
  bool have = false;
  if ((format == 0x70 || format == 0x71) && failure.senseLength >= 14) {
    key = sense[2] & 0x0F;
    asc = sense[12];
    ascq = sense[13];
    have = true;
  } else if ((format == 0x72 || format == 0x73) && failure.senseLength >= 4) {
    key = sense[1] & 0x0F;
    asc = sense[2];
    ascq = sense[3];
    have = true;
  }
  if (have) {
    char keyText[8];
    std::snprintf(keyText, sizeof keyText, "%Xh", key);
    out += "\n" + text(TextId::LinuxCommandSense, {keyText, SenseKeyName(key), Hex(asc), Hex(ascq),
                                                   AdditionalSenseText(asc, ascq)});
  }
  return out;
}

}  // namespace fwu::linux_tool
