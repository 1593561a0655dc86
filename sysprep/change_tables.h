// The system values that the device configuration changes may touch, by family, as constant
// data: the preparation walks them, and the restore writes back only what they can produce.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace fwu {

// Value_Type of a journal entry.
inline constexpr uint32_t kJournalText = 1;      // REG_SZ
inline constexpr uint32_t kJournalByteFlag = 3;  // one-byte REG_BINARY flag
inline constexpr uint32_t kJournalNumber = 4;    // REG_DWORD

// How a recorded key path continues after a step's base path.
enum class KeyPathForm {
  Exact,         // the base path itself
  OneSubkey,     // base\name, one name without backslash
  TwoSubkeys,    // base\name\name
  AnyContinued,  // the base path followed by anything (the 9x hardware-key texts)
};

struct ChangeStep {
  const char* basePath;  // under HKEY_LOCAL_MACHINE, spelled as the key is opened and recorded
  KeyPathForm form;
  std::span<const char* const> valueNames;  // in the order they are handled
  uint32_t journalType;
};

// The 9x family (all byte flags).
inline constexpr const char* kDynEnumPath = "Config Manager\\Enum";  // under HKEY_DYN_DATA
inline constexpr const char* kHardwareKeyValue = "HardWareKey";
inline constexpr std::string_view kScsiHardwarePrefix = "SCSI";
inline constexpr std::string_view kEnumPathPrefix = "Enum\\";  // then the hardware key
extern const std::span<const ChangeStep> kNineXChangeSteps;    // W1, W2, W3

// The NT family.
inline constexpr const char* kAtapiParametersPath =
    "SYSTEM\\CurrentControlSet\\Services\\atapi\\Parameters";
inline constexpr const char* kDriverParameterValue = "DriverParameter";
inline constexpr const char* kDriverParameterNewText = "DmaDetectionLevel = 0x0;";
inline constexpr uint32_t kDriverParameterDataLength = 128;
inline constexpr const char* kControlClassPath = "SYSTEM\\CurrentControlSet\\Control\\Class";
inline constexpr const char* kClassValue = "Class";
inline constexpr const char* kDiskChannelClass = "hdc";
inline constexpr const char* kCdromServicePath = "SYSTEM\\CurrentControlSet\\Services\\Cdrom";
inline constexpr const char* kAutorunValue = "Autorun";
extern const std::span<const ChangeStep> kNtChangeSteps;  // N1 (with N2), N3, N4

// The timing rules of one device position of an IDE channel.
struct TimingRule {
  const char* userAllowedValue;  // changed when greater than kAllowedLimit
  const char* modeValue;         // when the first is absent: changed when greater than kModeLimit
  const char* allowedValue;      // then set to kAllowedLimit along with the mode
};
inline constexpr uint32_t kTimingAllowedLimit = 31;
inline constexpr uint32_t kTimingModeLimit = 16;
extern const std::span<const TimingRule> kTimingRules;  // master, then slave

// The steps of a family: the NT family's or the 9x family's.
std::span<const ChangeStep> ChangeStepsOf(bool isNtFamily);

// True when a journal entry names a value that the given family's changes can produce: the key
// path in one of the steps' forms, one of that step's value names, and that step's type.
bool IsProducibleChange(bool isNtFamily, std::string_view keyPath, std::string_view valueName,
                        uint32_t journalType);

}  // namespace fwu
