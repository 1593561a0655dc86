// Drive answers through the scan and the identification: the startup search, then for every
// listed entry (and one index from the input) the dialog's check and the check before an update,
// on either family's transport over simulated drives whose every answer the input chooses.
//
// Input, from its front:
//   byte 0      bit 0: the 9x family (ASPI) instead of the NT family (pass-through);
//               bits 1-2: drives - 1 (at most 3); bit 3: the first drive has no medium;
//               bits 4-7, on the NT family: the first letter cannot be opened (error: a byte),
//               its pass-through requests fail (error: a byte), its capabilities query fails
//               (error: a byte), every letter's maximum transfer is 16 times a byte; on the 9x
//               family: the adapter's inquiry ends with a status (a byte), the layer reports an
//               adapter count (a byte), the adapter's maximum transfer is 16 times a byte, the
//               adapter wants buffers aligned to 32 bytes
//   then        per drive 4 revision and 2 hardware code characters, then the bytes that the
//               set bits 4-7 take, in that order, then one entry index
//   the rest    one answer per command, in the order the drives receive them: the low 3 bits
//               0-2 an ordinary answer (with the high bits 1: power-on first, 2: medium change
//               first), 3 CHECK CONDITION with sense key, ASC, ASCQ and byte 19 from the next
//               4 bytes, 4 the SCSI status of the next byte, 5 no answer at all, 6 INQUIRY data
//               from now on (a length byte, at most 96, and the bytes), 7 the identification
//               answer from now on (a length byte, at most 32, and the bytes); past the end of
//               the input every answer is ordinary.
//
// Checked: a bank is chosen, and an update allowed, only for a drive whose INQUIRY answer (as
// the zero-filled buffer holds it) names the model and whose identification answer gives that
// bank's hardware code and family; the vendor page goes only to a drive that named the model
// and a known family, and no page but the identification is sent; every error text is
// printable; no device handle, event or global block is left behind and the ASPI layer never
// writes into released memory.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "drive/device_entry.h"
#include "drive/drive_access.h"
#include "drive/drive_identity.h"
#include "firmware/bank_tables.h"
#include "firmware/firmware_bank.h"
#include "firmware/identification.h"
#include "fuzz_input.h"
#include "hosts/sim/sim_machine.h"
#include "platform/sim/sim_aspi_layer.h"
#include "platform/sim/sim_drive.h"
#include "platform/sim/sim_storage_devices.h"
#include "platform/sim/sim_system_services.h"
#include "platform/sim/virtual_scheduler.h"

namespace fwu::fuzz {
namespace {

using sim::CommandRecord;
using sim::DriveFault;
using sim::SimDrive;

constexpr uint8_t kOpInquiry = 0x12;
constexpr uint8_t kOpReceiveDiagnostic = 0x1C;
constexpr uint8_t kOpSendDiagnostic = 0x1D;
constexpr size_t kMaxDrives = 3;
// The clock moves a second per poll when nothing is due sooner: the transports' waits count
// whole seconds, and an hour's time-out takes 3600 polls instead of 3.6 million.
constexpr sim::VirtualScheduler::Millis kPollQuantumMs = 1000;

// The simulated PC's pieces that the transports reach.
struct Rig {
  explicit Rig(bool nineX) {
    state.version = sim::VersionOf(nineX ? sim::SimOs::kWindows98 : sim::SimOs::kWindowsXp);
  }
  sim::VirtualScheduler scheduler{kPollQuantumMs};
  sim::SystemState state;
  sim::SimSystemServices system{scheduler, state};
  sim::SimStorageDevices storage{scheduler, system};
  sim::SimAspiLayer aspi{scheduler, system};
  std::vector<std::unique_ptr<SimDrive>> drives;
};

bool Good(const CommandRecord& record) {
  return record.completed && record.status == sim::kScsiGood;
}

// The 44-byte INQUIRY buffer as the identification reads it: zero-filled, then the answer.
std::array<uint8_t, kInquiryLength> InquiryBuffer(const CommandRecord& record) {
  std::array<uint8_t, kInquiryLength> buffer{};
  std::copy_n(record.dataIn.begin(), std::min(record.dataIn.size(), buffer.size()), buffer.begin());
  return buffer;
}

std::string_view Field(const std::array<uint8_t, kInquiryLength>& buffer, size_t offset,
                       size_t length) {
  return {reinterpret_cast<const char*>(buffer.data() + offset), length};
}

bool NamesTheModel(const CommandRecord& inquiry) {
  return Field(InquiryBuffer(inquiry), kInquiryProductOffset, kInquiryProductLength) == kDriveModel;
}

char FamilyOf(const CommandRecord& inquiry) {
  return Field(InquiryBuffer(inquiry), kInquiryRevisionOffset, kInquiryRevisionLength)[1];
}

const CommandRecord* Last(const SimDrive& drive, uint8_t opcode) {
  const auto& log = drive.Log();
  for (auto it = log.rbegin(); it != log.rend(); ++it)
    if (!it->cdb.empty() && it->cdb[0] == opcode) return &*it;
  return nullptr;
}

// The drive that received commands since the logs were last cleared; the procedures after a
// selection address one drive only.
const SimDrive* Addressed(const Rig& rig) {
  const SimDrive* addressed = nullptr;
  for (const auto& drive : rig.drives) {
    if (drive->Log().empty()) continue;
    FUZZ_CHECK(addressed == nullptr, "one selection reached two drives");
    addressed = drive.get();
  }
  return addressed;
}

void ClearLogs(Rig& rig) {
  for (auto& drive : rig.drives) drive->ClearLog();
}

// The vendor page goes out only after an INQUIRY answer that named the model (and, when
// `familyFirst`, a known family), and it is always the identification page.
void CheckVendorPages(const Rig& rig, bool familyFirst) {
  for (const auto& drive : rig.drives) {
    const CommandRecord* inquiry = nullptr;
    for (const CommandRecord& record : drive->Log()) {
      if (record.cdb.empty()) continue;
      if (record.cdb[0] == kOpInquiry) inquiry = &record;
      if (record.cdb[0] != kOpSendDiagnostic) continue;
      FUZZ_CHECK(std::equal(record.dataOut.begin(), record.dataOut.end(),
                            kIdentificationPage.begin(), kIdentificationPage.end()),
                 "a vendor page other than the identification was sent");
      FUZZ_CHECK(inquiry != nullptr && Good(*inquiry), "the vendor page went out without INQUIRY");
      if (familyFirst) {
        FUZZ_CHECK(NamesTheModel(*inquiry), "the vendor page went to another product");
        FUZZ_CHECK(FamilyOf(*inquiry) == '0' || FamilyOf(*inquiry) == '7',
                   "the vendor page went to an unknown family");
      }
    }
  }
}

// firmwareBank holds a bank that fits what the addressed drive answered last.
void CheckChosenBank(const Rig& rig, bool modelChecked) {
  FUZZ_CHECK(firmwareBank >= 0 && firmwareBank < kBankCount, "a chosen bank out of range");
  const SimDrive* drive = Addressed(rig);
  FUZZ_CHECK(drive != nullptr, "a bank was chosen without a command");
  const CommandRecord* inquiry = Last(*drive, kOpInquiry);
  const CommandRecord* answer = Last(*drive, kOpReceiveDiagnostic);
  FUZZ_CHECK(inquiry != nullptr && Good(*inquiry), "a bank was chosen without INQUIRY");
  if (modelChecked) FUZZ_CHECK(NamesTheModel(*inquiry), "a bank was chosen for another product");
  FUZZ_CHECK(answer != nullptr && Good(*answer) && answer->dataIn.size() >= kHardwareCodeOffset + 2,
             "a bank was chosen without an identification answer");
  const std::string_view code(
      reinterpret_cast<const char*>(answer->dataIn.data()) + kHardwareCodeOffset, 2);
  FUZZ_CHECK(code == bankCodes[firmwareBank], "the chosen bank is for another hardware code");
  FUZZ_CHECK((firmwareBank % 2 == 1) == (FamilyOf(*inquiry) == '7'),
             "the chosen bank is for another family");
}

void CheckText(const std::string& text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    FUZZ_CHECK((byte >= 0x20 && byte < 0x7F) || c == '\r' || c == '\n',
               "an error text holds a byte that is not printable");
  }
}

void CheckNoHandles(const Rig& rig) {
  FUZZ_CHECK(rig.storage.OpenHandles() == 0, "a device handle stayed open");
}

// One drive answer as the input chooses it, set up just before the drive answers.
void ChooseAnswer(FuzzInput& input, SimDrive& drive, const uint8_t* cdb, size_t length) {
  drive.ClearFaults();
  if (input.Empty() || length == 0) return;
  const uint8_t choice = input.Byte();
  DriveFault fault;
  fault.opcode = cdb[0];
  switch (choice & 7) {
    case 0:
    case 1:
    case 2:
      if ((choice >> 3) == 1) drive.PowerOn();
      if ((choice >> 3) == 2) drive.ChangeMedium(!drive.HasMedium());
      return;
    case 3:
      fault.kind = DriveFault::Kind::kCheckCondition;
      fault.senseKey = input.Byte();
      fault.asc = input.Byte();
      fault.ascq = input.Byte();
      fault.senseByte19 = input.Byte();
      break;
    case 4:
      fault.kind = DriveFault::Kind::kStatus;
      fault.scsiStatus = input.Byte();
      break;
    case 5:
      fault.kind = DriveFault::Kind::kSilent;
      break;
    case 6:
      drive.SetInquiryData(input.CountedBytes(SimDrive::kInquiryDataSize));
      return;
    default:
      drive.SetIdentificationAnswer(input.CountedBytes(32));
      return;
  }
  drive.AddFault(fault);
}

void BuildMachine(FuzzInput& input, Rig& rig, uint8_t machine) {
  const bool nineX = (machine & 0x01) != 0;
  const size_t count = std::min<size_t>(1 + ((machine >> 1) & 0x03), kMaxDrives);
  for (size_t i = 0; i < count; ++i) {
    sim::DriveIdentity identity;
    const std::vector<uint8_t> revision = input.Bytes(4);
    const std::vector<uint8_t> code = input.Bytes(2);
    identity.revision.assign(revision.begin(), revision.end());
    identity.hardwareCode.assign(code.begin(), code.end());
    rig.drives.push_back(std::make_unique<SimDrive>(identity));
    SimDrive& drive = *rig.drives.back();
    drive.SetCommandHook([&input, &drive](const uint8_t* cdb, size_t length) {
      ChooseAnswer(input, drive, cdb, length);
    });
  }
  if ((machine & 0x08) != 0) rig.drives[0]->ChangeMedium(false);

  if (nineX) {
    sim::HostAdapter adapter;
    adapter.scsiId = sim::kHostAdapterScsiId;
    for (size_t i = 0; i < count; ++i)
      adapter.targets[static_cast<uint8_t>(i)] = rig.drives[i].get();
    if ((machine & 0x10) != 0) adapter.inquiryStatus = input.Byte();
    if ((machine & 0x20) != 0) rig.aspi.Config().reportedAdapterCount = input.Byte();
    if ((machine & 0x40) != 0) adapter.maxTransferLength = 16u * input.Byte();
    if ((machine & 0x80) != 0) adapter.alignmentMask = 0x001F;
    rig.aspi.Adapters().push_back(adapter);
    return;
  }
  rig.storage.Letter('C').driveType = win::kDriveFixed;
  for (size_t i = 0; i < count; ++i) {
    sim::DriveLetter& letter = rig.storage.Letter(static_cast<char>('D' + i));
    letter.driveType = win::kDriveCdrom;
    letter.drive = rig.drives[i].get();
  }
  if ((machine & 0x10) != 0) rig.storage.Letter('D').openError = input.Byte();
  if ((machine & 0x20) != 0) rig.storage.Letter('D').ioctlError = input.Byte();
  if ((machine & 0x40) != 0) rig.storage.Letter('D').capabilitiesError = input.Byte();
  if ((machine & 0x80) != 0) {
    const uint32_t maximum = 16u * input.Byte();
    for (size_t i = 0; i < count; ++i)
      rig.storage.Letter(static_cast<char>('D' + i)).maximumTransferLength = maximum;
  }
}

void CheckEntry(const std::string& entry, bool nineX) {
  FUZZ_CHECK(entry.size() >= 5 + kIdentificationMinimumWidth, "a listed entry is too short");
  if (nineX) {
    FUZZ_CHECK(entry[0] >= '0' && entry[0] <= '6' && entry[1] == ':' && entry[2] >= '0' &&
                   entry[2] <= '6' && entry[3] == ':',
               "a listed entry does not begin with its adapter and target");
  } else {
    FUZZ_CHECK(entry[0] >= 'A' && entry[0] <= 'Z' && entry.compare(1, 4, ":   ") == 0,
               "a listed entry does not begin with its letter");
  }
}

void CheckSelected(Rig& rig, DriveAccess& access, int index) {
  ClearLogs(rig);
  firmwareBank = 0;
  const QualifyResult result = QualifySelectedDrive(access, rig.system, index);
  CheckNoHandles(rig);
  CheckVendorPages(rig, true);
  CheckText(access.GetErrorText());
  if (result.outcome == QualifyOutcome::kUpdateAllowed ||
      result.outcome == QualifyOutcome::kUpdateNotNeeded) {
    CheckChosenBank(rig, true);
    FUZZ_CHECK(result.revision && result.bankVersion, "a judged drive without its versions");
    FUZZ_CHECK(*result.bankVersion == bankVersions[firmwareBank], "the wrong bank version");
    const CommandRecord* inquiry = Last(*Addressed(rig), kOpInquiry);
    FUZZ_CHECK(*result.revision ==
                   Field(InquiryBuffer(*inquiry), kInquiryRevisionOffset, kInquiryRevisionLength),
               "the reported revision is not the one the drive gave");
    FUZZ_CHECK(
        (result.outcome == QualifyOutcome::kUpdateAllowed) ==
            (CompareWithBank(*result.revision, *result.bankVersion) == VersionComparison::kOlder),
        "an update allowed for a firmware that is not older");
  }

  ClearLogs(rig);
  const ConfirmOutcome confirm = ConfirmUpdateBank(access, index);
  CheckNoHandles(rig);
  CheckVendorPages(rig, false);
  CheckText(access.GetErrorText());
  if (confirm == ConfirmOutcome::kReady) CheckChosenBank(rig, false);
}

void Run(FuzzInput& input) {
  const uint8_t machine = input.Byte();
  const bool nineX = (machine & 0x01) != 0;
  Rig rig(nineX);
  BuildMachine(input, rig, machine);
  const int extraIndex = input.Byte();
  {
    DriveAccess access(rig.system, rig.storage, rig.aspi);
    access.SetUsePassThrough(!nineX);

    const UpdateTargetOutcome target = FindUpdateTarget(access);
    CheckNoHandles(rig);
    CheckVendorPages(rig, true);
    if (target != UpdateTargetOutcome::kNoTarget) {
      bool identified = false;
      for (const auto& drive : rig.drives) {
        const CommandRecord* inquiry = Last(*drive, kOpInquiry);
        const CommandRecord* answer = Last(*drive, kOpReceiveDiagnostic);
        identified |= inquiry != nullptr && answer != nullptr && Good(*answer);
      }
      FUZZ_CHECK(identified, "the startup search judged a drive that did not identify itself");
    }

    ClearLogs(rig);
    const uint8_t count = access.ScanDevices();
    CheckNoHandles(rig);
    FUZZ_CHECK(count <= rig.drives.size(), "the scan listed more entries than drives");
    for (int index = 0; index < count; ++index) CheckEntry(access.GetDeviceEntry(index), nineX);
    for (int index = 0; index < count; ++index) CheckSelected(rig, access, index);
    CheckSelected(rig, access, extraIndex);
  }
  // The transports are closed: nothing of theirs is left with the layer.
  FUZZ_CHECK(rig.aspi.LiveEvents() == 0, "an event stayed open");
  FUZZ_CHECK(rig.aspi.LiveGlobalBlocks() == 0, "a global block stayed allocated");
  FUZZ_CHECK(!rig.aspi.WroteIntoReleasedMemory(), "the layer wrote into released memory");
  CheckNoHandles(rig);
  for (auto& drive : rig.drives) drive->SetCommandHook(nullptr);
}

}  // namespace
}  // namespace fwu::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fwu::fuzz::FuzzInput input(data, size);
  fwu::fuzz::Run(input);
  return 0;
}
