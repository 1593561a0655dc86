// Recognising the supported drive, choosing the firmware bank that fits it and judging whether
// its firmware is older than that bank's. Every procedure talks to the drive only through
// DriveAccess and returns an outcome; the callers own the texts and control states.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fwu {

class DriveAccess;
class SystemServices;

// Where the vendor field (kDriveVendor) sits in a device entry: after the five-character
// location prefix.
inline constexpr size_t kEntryVendorOffset = 5;

// Reads of logical block 16 the startup search spends on one drive to let it report pending
// power-on (29h) and medium-change (28h) conditions. A drive that still reports one after the
// last read is passed over: it is not in a state to be identified, let alone updated.
inline constexpr int kUnitAttentionReadLimit = 10;

inline constexpr uint8_t kAscPowerOnReset = 0x29;
inline constexpr uint8_t kAscMediumMayHaveChanged = 0x28;

// The identification exchange: SEND DIAGNOSTIC of vendor page 88h with function 40h, then
// RECEIVE DIAGNOSTIC RESULTS of 16 bytes whose bytes 6 and 7 hold the hardware code.
inline constexpr std::array<uint8_t, 8> kIdentificationPage{0x88, 0x00, 0x00, 0x04,
                                                            0x00, 0x40, 0x00, 0x00};
inline constexpr uint16_t kIdentificationPageLength = kIdentificationPage.size();
inline constexpr uint16_t kIdentificationAnswerLength = 16;
inline constexpr size_t kHardwareCodeOffset = 6;

inline constexpr uint8_t kInquiryLength = 44;

enum class UpdateTargetOutcome {
  kUpdateNeeded,     // a supported drive's firmware is older than its bank's version
  kFirmwareCurrent,  // no such drive, but a supported drive with the bank's version or newer
  kNoTarget,         // no supported drive
};

enum class QualifyOutcome {
  kNotSupported,          // not the supported model, or it does not identify itself
  kFirmwareNotSupported,  // the supported model with a firmware family or build not known here
  kUpdateNotNeeded,       // its firmware is the bank's version or newer
  kUpdateAllowed,         // its firmware is older than the bank's version
};

struct QualifyResult {
  QualifyOutcome outcome = QualifyOutcome::kNotSupported;
  std::optional<std::string> revision;     // INQUIRY bytes 32-35, whenever INQUIRY succeeded
  std::optional<std::string> bankVersion;  // the chosen bank's version, whenever a bank fits
};

enum class ConfirmOutcome {
  kReady,                // firmwareBank holds the bank for the selected drive
  kCommandFailed,        // a command failed; GetErrorText describes it
  kVersionNotSupported,  // the firmware family is neither 0 nor 7
  kDriveNotSupported,    // not the supported model, no bank fits, or no update is needed
};

// The startup search over every drive that DriveAccess finds. Stops at the first drive that
// needs the update. Leaves firmwareBank alone.
UpdateTargetOutcome FindUpdateTarget(DriveAccess& access);

// The check of the drive at `entryIndex` of the last scan. Beeps when INQUIRY fails. Leaves the
// bank it tried last in firmwareBank (4 or 5 when none fits).
QualifyResult QualifySelectedDrive(DriveAccess& access, SystemServices& system, int entryIndex);

// The check just before the update starts. Sets firmwareBank to 0 and then to the chosen bank.
// Ready only for the supported model (INQUIRY vendor, product, revision) of a known family whose
// firmware is older than its bank's: the drive that answers at the entry now may not be the one
// the dialog qualified.
ConfirmOutcome ConfirmUpdateBank(DriveAccess& access, int entryIndex);

// How a revision compares with a bank version. Only the build (the last two characters) takes
// part. A build that is not two decimal digits cannot be compared, and never asks for an update.
enum class VersionComparison { kOlder, kCurrent, kUnreadable };

// The build of a four-character version: its last two characters as a decimal number, or none
// when the version is shorter than four characters or they are not both decimal digits.
std::optional<int> ReadBuild(std::string_view version);
VersionComparison CompareWithBank(std::string_view revision, std::string_view bankVersion);

// Bank choice: the family digit's bank (0 for '0', 1 for '7'), then the one two above it, the
// first whose code equals the hardware code exactly. `bank` counts up as the banks are tried
// and is left at 4 or 5 when none fits (or at kBankCount for an unknown family). True when a bank
// fits.
bool ChooseBank(char family, std::string_view hardwareCode, int& bank);

}  // namespace fwu
