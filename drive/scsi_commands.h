// The SCSI commands the program builds, as constant data: operation code, CDB length and where
// each argument goes. Both transports build their CDBs from this table, and tests read it too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace fwu {

// Which way the data of a command move, decided by its operation code alone.
enum class TransferDirection { kToDrive, kFromDrive, kUnspecified };

namespace opcode {
inline constexpr uint8_t kTestUnitReady = 0x00;
inline constexpr uint8_t kInquiry = 0x12;
inline constexpr uint8_t kStartStopUnit = 0x1B;
inline constexpr uint8_t kReceiveDiagnosticResults = 0x1C;
inline constexpr uint8_t kSendDiagnostic = 0x1D;
inline constexpr uint8_t kPreventAllowMediumRemoval = 0x1E;
inline constexpr uint8_t kRead10 = 0x28;
}  // namespace opcode

struct DirectionRule {
  uint8_t opcode;
  TransferDirection direction;
};

// Operation codes with a known direction; every other code goes out unspecified.
inline constexpr std::array kDirectionRules{
    DirectionRule{opcode::kSendDiagnostic, TransferDirection::kToDrive},
    DirectionRule{opcode::kInquiry, TransferDirection::kFromDrive},
    DirectionRule{opcode::kReceiveDiagnosticResults, TransferDirection::kFromDrive},
    DirectionRule{opcode::kRead10, TransferDirection::kFromDrive},
};

constexpr TransferDirection DirectionOf(uint8_t code) {
  for (const auto& rule : kDirectionRules) {
    if (rule.opcode == code) return rule.direction;
  }
  return TransferDirection::kUnspecified;
}

enum class CommandKind {
  kTestUnitReady,
  kInquiry,
  kStartStopUnit,
  kReceiveDiagnosticResults,
  kSendDiagnostic,
  kPreventAllowMediumRemoval,
  kRead10,
};

// One byte of a CDB taken from an argument: byte |= ((argument >> rightShift) & mask) << leftShift.
struct CdbField {
  uint8_t byte;
  uint8_t argument;
  uint8_t rightShift;
  uint8_t mask;
  uint8_t leftShift;
};

inline constexpr size_t kMaxCdbFields = 8;
inline constexpr size_t kMaxCdbLength = 12;

struct CommandLayout {
  CommandKind kind;
  uint8_t opcode;
  uint8_t cdbLength;
  size_t fieldCount;
  std::array<CdbField, kMaxCdbFields> fields;
};

// Arguments, in the order of each operation's parameter list:
//   Inquiry(allocationLength)                    StartStopUnit(start, immed, loej)
//   ReceiveDiagnosticResults(allocationLength)   SendDiagnostic(selfTest, parameterListLength)
//   PreventAllowMediumRemoval(prevent)           Read10(lba, blockCount, fua, relAdr)
inline constexpr std::array kCommandLayouts{
    CommandLayout{CommandKind::kTestUnitReady, opcode::kTestUnitReady, 6, 0, {}},
    CommandLayout{CommandKind::kInquiry, opcode::kInquiry, 6, 1, {{{4, 0, 0, 0xFF, 0}}}},
    CommandLayout{CommandKind::kStartStopUnit,
                  opcode::kStartStopUnit,
                  6,
                  3,
                  {{{1, 1, 0, 0x01, 0}, {4, 2, 0, 0x01, 1}, {4, 0, 0, 0x01, 0}}}},
    CommandLayout{CommandKind::kReceiveDiagnosticResults,
                  opcode::kReceiveDiagnosticResults,
                  6,
                  2,
                  {{{3, 0, 8, 0xFF, 0}, {4, 0, 0, 0xFF, 0}}}},
    CommandLayout{CommandKind::kSendDiagnostic,
                  opcode::kSendDiagnostic,
                  6,
                  3,
                  {{{1, 0, 0, 0xFF, 2}, {3, 1, 8, 0xFF, 0}, {4, 1, 0, 0xFF, 0}}}},
    CommandLayout{CommandKind::kPreventAllowMediumRemoval,
                  opcode::kPreventAllowMediumRemoval,
                  6,
                  1,
                  {{{4, 0, 0, 0x01, 0}}}},
    CommandLayout{CommandKind::kRead10,
                  opcode::kRead10,
                  10,
                  8,
                  {{{1, 2, 0, 0x01, 3},
                    {1, 3, 0, 0x01, 0},
                    {2, 0, 24, 0xFF, 0},
                    {3, 0, 16, 0xFF, 0},
                    {4, 0, 8, 0xFF, 0},
                    {5, 0, 0, 0xFF, 0},
                    {7, 1, 8, 0xFF, 0},
                    {8, 1, 0, 0xFF, 0}}}},
};

const CommandLayout& LayoutOf(CommandKind kind);

// Builds the CDB of a named command into `cdb` (at least kMaxCdbLength bytes, zeroed first) and
// returns its length. Arguments beyond the command's own are ignored.
int BuildCdb(CommandKind kind, const std::array<uint32_t, 4>& arguments, uint8_t* cdb);

// Puts the logical unit number into bits 5 to 7 of CDB byte 1, keeping bits 0 to 4.
inline void ApplyLogicalUnit(uint8_t* cdb, uint8_t lun) {
  cdb[1] = static_cast<uint8_t>((cdb[1] & 0x1F) | ((lun << 5) & 0xE0));
}

}  // namespace fwu
