#include "platform/sim/drive_fault_spec.h"

#include <array>
#include <cctype>
#include <vector>

namespace fwu::sim {

namespace {

struct CommandSpelling {
  const char* name;
  uint8_t opcode;
};

constexpr std::array kCommands{
    CommandSpelling{"TEST_UNIT_READY", 0x00}, CommandSpelling{"INQUIRY", 0x12},
    CommandSpelling{"START_STOP_UNIT", 0x1B}, CommandSpelling{"RECEIVE_DIAGNOSTIC_RESULTS", 0x1C},
    CommandSpelling{"SEND_DIAGNOSTIC", 0x1D}, CommandSpelling{"PREVENT_ALLOW_MEDIUM_REMOVAL", 0x1E},
    CommandSpelling{"READ_10", 0x28},
};

constexpr uint8_t kAscMediumMayHaveChanged = 0x28;

// A number of at most `maxDigits` digits in `base`, nothing else.
std::optional<unsigned> Number(std::string_view text, int base, size_t maxDigits) {
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    const int digit = std::isdigit(static_cast<unsigned char>(c))
                          ? c - '0'
                          : (base == 16 && std::isxdigit(static_cast<unsigned char>(c))
                                 ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                                 : -1);
    if (digit < 0) return std::nullopt;
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
  }
  return value;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text = text.substr(at + 1);
  }
}

// "AA/QQ" into asc and ascq.
bool ParseAscPair(std::string_view text, uint8_t& asc, uint8_t& ascq) {
  const std::vector<std::string_view> parts = Split(text, '/');
  if (parts.size() != 2) return false;
  const auto a = Number(parts[0], 16, 2), q = Number(parts[1], 16, 2);
  if (!a || !q) return false;
  asc = static_cast<uint8_t>(*a);
  ascq = static_cast<uint8_t>(*q);
  return true;
}

bool ParseKind(std::string_view text, DriveFaultSpec& spec) {
  const size_t equals = text.find('=');
  const std::string_view name = text.substr(0, equals);
  const std::optional<std::string_view> value =
      equals == std::string_view::npos ? std::nullopt
                                       : std::optional<std::string_view>(text.substr(equals + 1));
  if (name == "check") {
    spec.kind = DriveFault::Kind::kCheckCondition;
    spec.scsiStatus = kScsiCheckCondition;
    spec.senseKey = kSenseHardwareError;
    spec.asc = 0;
    spec.ascq = 0;
    if (!value) return true;
    const std::vector<std::string_view> parts = Split(*value, '/');
    if (parts.size() != 3) return false;
    const auto key = Number(parts[0], 16, 1);
    if (!key || !ParseAscPair(value->substr(parts[0].size() + 1), spec.asc, spec.ascq))
      return false;
    spec.senseKey = static_cast<uint8_t>(*key);
    return true;
  }
  if (name == "unit-attention") {
    spec.kind = DriveFault::Kind::kCheckCondition;
    spec.scsiStatus = kScsiCheckCondition;
    spec.senseKey = kSenseUnitAttention;
    spec.asc = kAscMediumMayHaveChanged;
    spec.ascq = 0;
    return !value || ParseAscPair(*value, spec.asc, spec.ascq);
  }
  if (value) return false;
  if (name == "busy") {
    spec.kind = DriveFault::Kind::kStatus;
    spec.scsiStatus = kScsiBusy;
    return true;
  }
  if (name == "silent") {
    spec.kind = DriveFault::Kind::kSilent;
    return true;
  }
  return false;
}

}  // namespace

std::optional<uint8_t> DriveCommandOpcode(std::string_view name) {
  std::string upper;
  for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const CommandSpelling& command : kCommands)
    if (upper == command.name) return command.opcode;
  if (upper.starts_with("0X"))
    if (const auto code = Number(std::string_view(upper).substr(2), 16, 2))
      return static_cast<uint8_t>(*code);
  return std::nullopt;
}

std::string DriveCommandName(uint8_t opcode) {
  for (const CommandSpelling& command : kCommands)
    if (command.opcode == opcode) return command.name;
  constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("0x") + kHex[opcode >> 4] + kHex[opcode & 0xF];
}

DriveFaultSpecParse ParseDriveFaultSpec(std::string_view text, FaultSpecForm form) {
  DriveFaultSpecParse result;
  const bool withDrive = form == FaultSpecForm::kWithDrive;
  const auto fail = [&] {
    result.error = "'" + std::string(text) + "': expected " +
                   (withDrive ? "DRIVE:COMMAND:N[:KIND], e.g. 0:SEND_DIAGNOSTIC:4 (DRIVE from 0, "
                              : "COMMAND:N[:KIND], e.g. SEND_DIAGNOSTIC:4:busy (") +
                   "N from 1; KIND check, check=K/AA/QQ, busy, silent, unit-attention or "
                   "unit-attention=AA/QQ)";
    return result;
  };
  // The kind's own text holds no ':', so the fields are the first ones and the rest.
  std::vector<std::string_view> parts = Split(text, ':');
  const size_t fields = withDrive ? 3 : 2;
  if (parts.size() != fields && parts.size() != fields + 1) return fail();
  DriveFaultSpec spec;
  size_t next = 0;
  if (withDrive) {
    const auto drive = Number(parts[next++], 10, 4);
    if (!drive) return fail();
    spec.drive = *drive;
  }
  const std::optional<uint8_t> opcode = DriveCommandOpcode(parts[next++]);
  const auto occurrence = Number(parts[next++], 10, 9);
  if (!opcode || !occurrence || *occurrence < 1) return fail();
  spec.opcode = *opcode;
  spec.occurrence = static_cast<int>(*occurrence);
  if (next < parts.size() && !ParseKind(parts[next], spec)) return fail();
  result.spec = spec;
  return result;
}

std::optional<DriveFault> MakeDriveFault(const DriveFaultSpec& spec, int seen) {
  if (seen >= spec.occurrence) return std::nullopt;
  DriveFault fault;
  fault.opcode = spec.opcode;
  fault.kind = spec.kind;
  fault.scsiStatus = spec.scsiStatus;
  fault.senseKey = spec.senseKey;
  fault.asc = spec.asc;
  fault.ascq = spec.ascq;
  fault.skip = spec.occurrence - 1 - seen;
  fault.times = 1;
  return fault;
}

}  // namespace fwu::sim
