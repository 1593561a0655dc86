#include "firmware/identification.h"

#include <algorithm>
#include <vector>

#include "drive/device_entry.h"
#include "drive/drive_access.h"
#include "drive/drive_identity.h"
#include "drive/drive_transport.h"
#include "firmware/bank_tables.h"
#include "firmware/firmware_bank.h"
#include "platform/system_services.h"

namespace fwu {

namespace {

// Buffer sizes of the startup search's read and of the dialog's INQUIRY.
constexpr size_t kSearchBufferSize = 3000;
constexpr uint32_t kBlockSize = 2048;
constexpr size_t kQualifyBufferSize = 256;

// The fields of INQUIRY data this module looks at.
struct InquiryFields {
  std::string vendor;
  std::string product;
  std::string revision;
};

InquiryFields ReadInquiryFields(const uint8_t* data) {
  const char* text = reinterpret_cast<const char*>(data);
  return {std::string(text + kInquiryVendorOffset, kDriveVendor.size()),
          std::string(text + kInquiryProductOffset, kInquiryProductLength),
          std::string(text + kInquiryRevisionOffset, kInquiryRevisionLength)};
}

bool IsKnownFamily(char family) {
  return family == '0' || family == '7';
}

bool HasSupportedVendor(const std::string& entry) {
  return entry.size() >= kEntryVendorOffset + kDriveVendor.size() &&
         std::string_view(entry).substr(kEntryVendorOffset, kDriveVendor.size()) == kDriveVendor;
}

// Reads block 16 until the drive stops reporting a power-on or medium-change condition. The
// read's own status does not matter. False when the drive still reports one at the limit.
bool ClearUnitAttentions(DriveAccess& access, std::vector<uint8_t>& buffer) {
  for (int read = 0; read < kUnitAttentionReadLimit; ++read) {
    std::fill(buffer.begin(), buffer.end(), 0);
    uint8_t asc = 0;
    uint8_t ascq = 0;
    {
      ScopedDataBuffer scope(access, buffer.data(), kBlockSize);
      access.Read10(16, 1, 0, 0);
    }
    access.GetSenseCodes(asc, ascq);
    if (asc != kAscPowerOnReset && asc != kAscMediumMayHaveChanged) return true;
  }
  return false;
}

// INQUIRY of 44 bytes into a zero-filled buffer; the buffer stays zero where the drive sent
// nothing, so short answers fail the field checks.
uint8_t RunInquiry(DriveAccess& access, std::vector<uint8_t>& buffer) {
  std::fill(buffer.begin(), buffer.end(), 0);
  ScopedDataBuffer scope(access, buffer.data(), kInquiryLength);
  return access.Inquiry(kInquiryLength);
}

// The identification exchange; the drive's hardware code, or none when a command failed.
std::optional<std::string> ReadHardwareCode(DriveAccess& access) {
  std::array<uint8_t, kIdentificationAnswerLength> buffer{};
  std::copy(kIdentificationPage.begin(), kIdentificationPage.end(), buffer.begin());
  {
    ScopedDataBuffer scope(access, buffer.data(), kIdentificationPageLength);
    if (access.SendDiagnostic(0, kIdentificationPageLength) != status::kSuccess)
      return std::nullopt;
  }
  {
    ScopedDataBuffer scope(access, buffer.data(), kIdentificationAnswerLength);
    if (access.ReceiveDiagnosticResults(kIdentificationAnswerLength) != status::kSuccess)
      return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(buffer.data() + kHardwareCodeOffset), 2);
}

// Where reading a drive's facts stopped: the first check the drive failed, or kBankChosen.
enum class FactsStop {
  kInquiryFailed,   // INQUIRY failed, and the procedure stops there
  kOtherVendor,     // the vendor field is not kDriveVendor (looked at only when asked for)
  kOtherProduct,    // the product field is not kDriveModel
  kOtherRevision,   // revision character 1 is not the digit 1
  kUnknownFamily,   // revision character 2 is neither 0 nor 7
  kExchangeFailed,  // a command of the identification exchange failed
  kNoBank,          // no bank fits the hardware code
  kBankChosen,      // the bank is chosen
};

// What the three procedures do differently while they read a drive's facts.
struct FactsRules {
  // Set: a failed INQUIRY beeps, and the checks go on with what the buffer holds (the dialog's
  // check). Null: a failed INQUIRY ends the reading.
  SystemServices* beepAtFailedInquiry = nullptr;
  // The INQUIRY vendor field is checked too (the check before the update, which cannot rely on
  // the vendor of a device entry that an earlier scan wrote).
  bool checkVendor = false;
};

struct DriveFacts {
  FactsStop stop = FactsStop::kInquiryFailed;
  bool inquirySucceeded = false;
  InquiryFields fields;  // what the INQUIRY buffer holds, unless reading stopped at INQUIRY
};

// The reading of the selected drive's facts that the three procedures share: INQUIRY into
// `buffer`, the identity checks, the identification exchange and the bank choice into `bank`,
// in this order; each step runs only when the ones before it passed, so the vendor-specific
// exchange reaches only the supported model with a known firmware family.
DriveFacts ReadDriveFacts(DriveAccess& access, std::vector<uint8_t>& buffer,
                          const FactsRules& rules, int& bank) {
  DriveFacts facts;
  facts.inquirySucceeded = RunInquiry(access, buffer) == status::kSuccess;
  if (!facts.inquirySucceeded) {
    if (rules.beepAtFailedInquiry == nullptr) return facts;
    rules.beepAtFailedInquiry->MessageBeep(win::kMessageBeepSimple);
  }
  facts.fields = ReadInquiryFields(buffer.data());
  const std::string& revision = facts.fields.revision;
  const auto stopAt = [&facts](FactsStop stop) {
    facts.stop = stop;
    return facts;
  };
  if (rules.checkVendor && facts.fields.vendor != kDriveVendor) {
    return stopAt(FactsStop::kOtherVendor);
  }
  if (facts.fields.product != kDriveModel) return stopAt(FactsStop::kOtherProduct);
  if (revision[0] != '1') return stopAt(FactsStop::kOtherRevision);
  if (!IsKnownFamily(revision[1])) return stopAt(FactsStop::kUnknownFamily);
  const std::optional<std::string> code = ReadHardwareCode(access);
  if (!code) return stopAt(FactsStop::kExchangeFailed);
  if (!ChooseBank(revision[1], *code, bank)) return stopAt(FactsStop::kNoBank);
  return stopAt(FactsStop::kBankChosen);
}

bool IsDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<int> ReadBuild(std::string_view version) {
  if (version.size() < kInquiryRevisionLength) return std::nullopt;
  const char tens = version[2];
  const char units = version[3];
  if (!IsDecimalDigit(tens) || !IsDecimalDigit(units)) return std::nullopt;
  return (tens - '0') * 10 + (units - '0');
}

VersionComparison CompareWithBank(std::string_view revision, std::string_view bankVersion) {
  const std::optional<int> current = ReadBuild(revision);
  const std::optional<int> bank = ReadBuild(bankVersion);
  if (!current || !bank) return VersionComparison::kUnreadable;
  return *current < *bank ? VersionComparison::kOlder : VersionComparison::kCurrent;
}

bool ChooseBank(char family, std::string_view hardwareCode, int& bank) {
  if (!IsKnownFamily(family)) {
    bank = kBankCount;
    return false;
  }
  for (bank = family == '7' ? 1 : 0; bank < kBankCount; bank += 2) {
    if (bankCodes[bank] == hardwareCode) return true;
  }
  return false;
}

UpdateTargetOutcome FindUpdateTarget(DriveAccess& access) {
  const uint8_t count = access.ScanDevices();
  bool current = false;
  std::vector<uint8_t> buffer(kSearchBufferSize, 0);
  for (int index = 0; index < count; ++index) {
    if (!HasSupportedVendor(access.GetDeviceEntry(index))) continue;
    access.SelectDevice(static_cast<uint8_t>(index));
    if (!ClearUnitAttentions(access, buffer)) continue;
    int bank = 0;
    const DriveFacts facts = ReadDriveFacts(access, buffer, {}, bank);
    if (facts.stop != FactsStop::kBankChosen) continue;
    switch (CompareWithBank(facts.fields.revision, bankVersions[bank])) {
      case VersionComparison::kOlder:
        return UpdateTargetOutcome::kUpdateNeeded;
      case VersionComparison::kCurrent:
        current = true;
        break;
      case VersionComparison::kUnreadable:
        break;
    }
  }
  return current ? UpdateTargetOutcome::kFirmwareCurrent : UpdateTargetOutcome::kNoTarget;
}

QualifyResult QualifySelectedDrive(DriveAccess& access, SystemServices& system, int entryIndex) {
  QualifyResult result;
  // A device index is one byte; anything else names no entry of the scan.
  if (entryIndex < 0 || entryIndex > 0xFF) return result;
  access.SelectDevice(static_cast<uint8_t>(entryIndex));

  std::vector<uint8_t> buffer(kQualifyBufferSize, 0);
  // A failed INQUIRY leaves the buffer zero-filled where the drive sent nothing, which fails the
  // product check.
  const DriveFacts facts =
      ReadDriveFacts(access, buffer, {.beepAtFailedInquiry = &system}, firmwareBank);
  if (facts.inquirySucceeded) result.revision = facts.fields.revision;
  switch (facts.stop) {
    case FactsStop::kBankChosen:
      break;
    case FactsStop::kUnknownFamily:
      result.outcome = QualifyOutcome::kFirmwareNotSupported;
      return result;
    case FactsStop::kInquiryFailed:
    case FactsStop::kOtherVendor:  // not checked here
    case FactsStop::kOtherProduct:
    case FactsStop::kOtherRevision:
    case FactsStop::kExchangeFailed:
    case FactsStop::kNoBank:
      return result;
  }
  result.bankVersion = std::string(bankVersions[firmwareBank]);

  switch (CompareWithBank(facts.fields.revision, *result.bankVersion)) {
    case VersionComparison::kOlder:
      result.outcome = QualifyOutcome::kUpdateAllowed;
      break;
    case VersionComparison::kCurrent:
      result.outcome = QualifyOutcome::kUpdateNotNeeded;
      break;
    case VersionComparison::kUnreadable:
      result.outcome = QualifyOutcome::kFirmwareNotSupported;
      break;
  }
  return result;
}

// Whatever answers at the entry now is checked again as the startup search checked it, since
// the firmware goes to exactly that drive: the supported model (vendor, product, revision) of a
// known family whose firmware is still older than its bank's. Anything else is no drive to
// update, and only the supported model of a known family receives the identification exchange.
ConfirmOutcome ConfirmUpdateBank(DriveAccess& access, int entryIndex) {
  firmwareBank = 0;
  if (entryIndex < 0 || entryIndex > 0xFF) return ConfirmOutcome::kDriveNotSupported;
  access.SelectDevice(static_cast<uint8_t>(entryIndex));

  std::vector<uint8_t> buffer(kQualifyBufferSize, 0);
  const DriveFacts facts = ReadDriveFacts(access, buffer, {.checkVendor = true}, firmwareBank);
  switch (facts.stop) {
    case FactsStop::kBankChosen:
      break;
    case FactsStop::kInquiryFailed:
    case FactsStop::kExchangeFailed:
      return ConfirmOutcome::kCommandFailed;
    case FactsStop::kUnknownFamily:
      return ConfirmOutcome::kVersionNotSupported;
    case FactsStop::kOtherVendor:
    case FactsStop::kOtherProduct:
    case FactsStop::kOtherRevision:
    case FactsStop::kNoBank:
      return ConfirmOutcome::kDriveNotSupported;
  }
  if (CompareWithBank(facts.fields.revision, bankVersions[firmwareBank]) !=
      VersionComparison::kOlder) {
    return ConfirmOutcome::kDriveNotSupported;
  }
  return ConfirmOutcome::kReady;
}

}  // namespace fwu
