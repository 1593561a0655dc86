#include "firmware/identification.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drive/drive_access.h"
#include "firmware/bank_tables.h"
#include "firmware/firmware_bank.h"
#include "hosts/sim/sim_machine.h"

namespace fwu {
namespace {

using sim::DriveFault;
using sim::SimDriveConfig;
using sim::SimMachine;
using sim::SimMachineOptions;
using sim::SimOs;

constexpr uint8_t kOpInquiry = 0x12;
constexpr uint8_t kOpReceiveDiagnostic = 0x1C;
constexpr uint8_t kOpSendDiagnostic = 0x1D;
constexpr uint8_t kOpRead10 = 0x28;

// A simulated PC with its drives and the program's DriveAccess over it, the transport chosen
// as the startup sequence chooses it.
class Identification : public ::testing::Test {
 protected:
  void Build(std::vector<SimDriveConfig> drives, SimOs os = SimOs::kWindowsXp) {
    access.reset();
    SimMachineOptions options;
    options.os = os;
    options.drives = std::move(drives);
    machine = std::make_unique<SimMachine>(options);
  }
  // Opens the transports; drive identities may be changed up to here.
  DriveAccess& Access() {
    if (!access) {
      access =
          std::make_unique<DriveAccess>(machine->System(), machine->Storage(), machine->Aspi());
      access->SetUsePassThrough(!sim::IsNineXFamily(machine->Options().os));
    }
    return *access;
  }
  sim::SimDrive& Drive(size_t index = 0) { return machine->Drive(index); }

  size_t Count(size_t drive, uint8_t opcode) {
    size_t count = 0;
    for (const auto& record : Drive(drive).Log())
      if (!record.cdb.empty() && record.cdb[0] == opcode) ++count;
    return count;
  }
  // How many INQUIRY commands one scan sends to drive 0, so that a fault can skip them.
  int InquiriesPerScan() {
    Access().ScanDevices();
    const auto count = static_cast<int>(Count(0, kOpInquiry));
    Drive().ClearLog();
    return count;
  }
  static DriveFault FailOnce(uint8_t opcode, int skip = 0) {
    DriveFault fault;
    fault.opcode = opcode;
    fault.senseKey = sim::kSenseHardwareError;
    fault.asc = 0x44;
    fault.skip = skip;
    return fault;
  }

  std::unique_ptr<SimMachine> machine;
  std::unique_ptr<DriveAccess> access;
};

struct SearchCase {
  const char* what;
  std::string revision;
  std::string code;
  UpdateTargetOutcome expected;
  std::string vendor = "KORVATA ";
  std::string product = "DVD-ROM QK-M4806";
};

TEST_F(Identification, StartupSearchJudgesOneDrive) {
  using enum UpdateTargetOutcome;
  const std::vector<SearchCase> cases{
      {"older build, bank 0", "1016", "iq", kUpdateNeeded},
      {"bank's build", "1018", "iq", kFirmwareCurrent},
      {"newer build", "1019", "iq", kFirmwareCurrent},
      {"family 7 with ir, bank 3", "1716", "ir", kUpdateNeeded},
      {"family 7 current", "1718", "ir", kFirmwareCurrent},
      {"family 7 with iq, bank 1", "1716", "iq", kUpdateNeeded},
      {"family 0 with ir, bank 2", "1016", "ir", kUpdateNeeded},
      {"unknown family", "1516", "iq", kNoTarget},
      {"first character not 1", "2016", "iq", kNoTarget},
      {"hardware code iQ", "1016", "iQ", kNoTarget},
      {"unknown hardware code", "1016", "ix", kNoTarget},
      {"build of letters", "10AB", "iq", kNoTarget},
      {"build with a letter", "101x", "iq", kNoTarget},
      {"build with a blank", "10 5", "iq", kNoTarget},
      {"vendor without trailing blank", "1016", "iq", kNoTarget, "KORVATA-"},
      {"other vendor", "1016", "iq", kNoTarget, "OTHER   "},
      {"other product", "1016", "iq", kNoTarget, "KORVATA ", "DVD-ROM QK-M4807"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Build({{'D', c.revision, c.code}});
    Drive().MutableIdentity().vendor = c.vendor;
    Drive().MutableIdentity().product = c.product;
    firmwareBank = 2;
    EXPECT_EQ(FindUpdateTarget(Access()), c.expected);
    EXPECT_EQ(firmwareBank, 2) << "the startup search leaves firmwareBank alone";
  }
}

TEST_F(Identification, StartupSearchSendsTheExchangeOnlyToDrivesThatPassedTheChecks) {
  for (const char* revision : {"1516", "2016"}) {
    SCOPED_TRACE(revision);
    Build({{'D', revision, "iq"}});
    FindUpdateTarget(Access());
    EXPECT_EQ(Count(0, kOpSendDiagnostic), 0u);
    EXPECT_EQ(Count(0, kOpReceiveDiagnostic), 0u);
  }
  Build({{'D', "1016", "iq"}});
  Drive().MutableIdentity().vendor = "KORVATA-";
  FindUpdateTarget(Access());
  EXPECT_EQ(Count(0, kOpRead10), 0u) << "an entry of another vendor gets no command at all";
  EXPECT_EQ(Count(0, kOpSendDiagnostic), 0u);
}

TEST_F(Identification, ExchangeAndReadCarryTheirExactBytes) {
  Build({{'D', "1016", "iq"}});
  ASSERT_EQ(FindUpdateTarget(Access()), UpdateTargetOutcome::kUpdateNeeded);
  const sim::CommandRecord* read = nullptr;
  const sim::CommandRecord* send = nullptr;
  const sim::CommandRecord* receive = nullptr;
  for (const auto& record : Drive().Log()) {
    if (record.cdb[0] == kOpRead10 && read == nullptr) read = &record;
    if (record.cdb[0] == kOpSendDiagnostic) send = &record;
    if (record.cdb[0] == kOpReceiveDiagnostic) receive = &record;
  }
  ASSERT_NE(read, nullptr);
  ASSERT_NE(send, nullptr);
  ASSERT_NE(receive, nullptr);
  EXPECT_EQ(read->cdb, (std::vector<uint8_t>{0x28, 0, 0, 0, 0, 16, 0, 0, 1, 0}));
  EXPECT_EQ(read->transferLength, 2048u);
  EXPECT_EQ(send->cdb, (std::vector<uint8_t>{0x1D, 0, 0, 0, 8, 0}));
  EXPECT_EQ(send->dataOut, (std::vector<uint8_t>{0x88, 0, 0, 4, 0, 0x40, 0, 0}));
  EXPECT_EQ(receive->cdb, (std::vector<uint8_t>{0x1C, 0, 0, 0, 16, 0}));
  EXPECT_EQ(receive->transferLength, 16u);
}

TEST_F(Identification, TwoDrivesInOrder) {
  using enum UpdateTargetOutcome;
  // First current, second older: the second is found.
  Build({{'D', "1018", "iq"}, {'E', "1016", "iq"}});
  EXPECT_EQ(FindUpdateTarget(Access()), kUpdateNeeded);
  EXPECT_EQ(Count(1, kOpSendDiagnostic), 1u);

  // First older: the search stops there and never identifies the second.
  Build({{'D', "1016", "iq"}, {'E', "1018", "iq"}});
  EXPECT_EQ(FindUpdateTarget(Access()), kUpdateNeeded);
  EXPECT_EQ(Count(1, kOpSendDiagnostic), 0u);

  // A current drive next to an unsupported one: firmware current.
  Build({{'D', "2016", "iq"}, {'E', "1718", "ir"}});
  EXPECT_EQ(FindUpdateTarget(Access()), kFirmwareCurrent);

  // The same on the 9x family, where the drives sit on one host adapter.
  Build({{'D', "1718", "ir"}, {'E', "1716", "ir"}}, SimOs::kWindows98);
  EXPECT_EQ(FindUpdateTarget(Access()), kUpdateNeeded);
  EXPECT_EQ(Count(1, kOpSendDiagnostic), 1u);
}

TEST_F(Identification, FailedCommandsAndMalformedAnswersPassTheDriveOver) {
  Build({{'D', "1016", "iq"}});
  Drive().AddFault(FailOnce(kOpInquiry, InquiriesPerScan()));
  EXPECT_EQ(FindUpdateTarget(Access()), UpdateTargetOutcome::kNoTarget);
  EXPECT_EQ(Count(0, kOpSendDiagnostic), 0u);

  for (uint8_t opcode : {kOpSendDiagnostic, kOpReceiveDiagnostic}) {
    SCOPED_TRACE(int{opcode});
    Build({{'D', "1016", "iq"}});
    Drive().AddFault(FailOnce(opcode));
    EXPECT_EQ(FindUpdateTarget(Access()), UpdateTargetOutcome::kNoTarget);
  }

  // An answer too short to hold a hardware code.
  Build({{'D', "1016", "iq"}});
  Drive().SetIdentificationAnswer({0x88, 0x00, 0x00, 0x02, 0x00, 0x40});
  EXPECT_EQ(FindUpdateTarget(Access()), UpdateTargetOutcome::kNoTarget);

  // INQUIRY data that ends inside the product field.
  Build({{'D', "1016", "iq"}});
  std::vector<uint8_t> shortInquiry(24, ' ');
  shortInquiry[0] = 5;
  Drive().SetInquiryData(shortInquiry);
  EXPECT_EQ(FindUpdateTarget(Access()), UpdateTargetOutcome::kNoTarget);
}

TEST_F(Identification, PendingConditionsAreReadAwayWithinTheBound) {
  // A drive just powered on, with a medium change after it: still identified.
  Build({{'D', "1016", "iq"}});
  Drive().PowerOn();
  Drive().ChangeMedium(true);
  EXPECT_EQ(FindUpdateTarget(Access()), UpdateTargetOutcome::kUpdateNeeded);

  // The loop looks only at the additional sense code: three reads that report 29h, one more.
  Build({{'D', "1016", "iq"}});
  DriveFault reset;
  reset.opcode = kOpRead10;
  reset.senseKey = sim::kSenseNotReady;
  reset.asc = kAscPowerOnReset;
  reset.times = 3;
  Drive().AddFault(reset);
  EXPECT_EQ(FindUpdateTarget(Access()), UpdateTargetOutcome::kUpdateNeeded);
  EXPECT_EQ(Count(0, kOpRead10), 4u);

  // For ever: the bound ends the loop and the drive is passed over, unidentified.
  Build({{'D', "1016", "iq"}});
  reset.asc = kAscMediumMayHaveChanged;
  reset.times = -1;
  Drive().AddFault(reset);
  EXPECT_EQ(FindUpdateTarget(Access()), UpdateTargetOutcome::kNoTarget);
  EXPECT_EQ(Count(0, kOpRead10), static_cast<size_t>(kUnitAttentionReadLimit));
  EXPECT_EQ(Count(0, kOpSendDiagnostic), 0u);

  // The same with real unit attentions, which the transport also repeats.
  Build({{'D', "1016", "iq"}, {'E', "1016", "iq"}});
  reset.senseKey = sim::kSenseUnitAttention;
  reset.asc = kAscPowerOnReset;
  Drive(0).AddFault(reset);
  EXPECT_EQ(FindUpdateTarget(Access()), UpdateTargetOutcome::kUpdateNeeded);
  EXPECT_EQ(Count(0, kOpSendDiagnostic), 0u);
  EXPECT_EQ(Count(1, kOpSendDiagnostic), 1u) << "the next drive is still searched";
}

struct QualifyCase {
  const char* what;
  std::string revision;
  std::string code;
  QualifyOutcome outcome;
  std::optional<std::string> bankVersion;
  int bank;  // firmwareBank afterwards; 9 = untouched
  std::string product = "DVD-ROM QK-M4806";
};

TEST_F(Identification, QualifySelectedDrive) {
  using enum QualifyOutcome;
  const std::vector<QualifyCase> cases{
      {"older build", "1016", "iq", kUpdateAllowed, "1018", 0},
      {"bank's build", "1018", "iq", kUpdateNotNeeded, "1018", 0},
      {"newer build", "1019", "iq", kUpdateNotNeeded, "1018", 0},
      {"family 7 with ir", "1716", "ir", kUpdateAllowed, "1718", 3},
      {"family 7 with iq", "1716", "iq", kUpdateAllowed, "1718", 1},
      {"unknown family", "1516", "iq", kFirmwareNotSupported, std::nullopt, 9},
      {"first character not 1", "2016", "iq", kNotSupported, std::nullopt, 9},
      {"iQ, family 0", "1016", "iQ", kNotSupported, std::nullopt, 4},
      {"iQ, family 7", "1716", "iQ", kNotSupported, std::nullopt, 5},
      {"build not digits", "10AB", "iq", kFirmwareNotSupported, "1018", 0},
      {"other product", "1016", "iq", kNotSupported, std::nullopt, 9, "CD-ROM QK-M4806 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Build({{'D', c.revision, c.code}});
    ASSERT_EQ(Access().ScanDevices(), 1);
    // Changed after the scan, as if another drive had taken the slot.
    Drive().MutableIdentity().product = c.product;
    firmwareBank = 9;
    const QualifyResult result = QualifySelectedDrive(Access(), machine->System(), 0);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.revision, c.revision);
    EXPECT_EQ(result.bankVersion, c.bankVersion);
    EXPECT_EQ(firmwareBank, c.bank);
    EXPECT_TRUE(machine->System().Beeps().empty());
  }
}

TEST_F(Identification, QualifyAfterFailedCommands) {
  // INQUIRY fails: a beep, no revision, and the zero-filled data is not supported.
  Build({{'D', "1016", "iq"}});
  Drive().AddFault(FailOnce(kOpInquiry, InquiriesPerScan()));
  Access().ScanDevices();
  QualifyResult result = QualifySelectedDrive(Access(), machine->System(), 0);
  EXPECT_EQ(result.outcome, QualifyOutcome::kNotSupported);
  EXPECT_FALSE(result.revision);
  EXPECT_EQ(machine->System().Beeps(), std::vector<uint32_t>{win::kMessageBeepSimple});
  EXPECT_EQ(Count(0, kOpSendDiagnostic), 0u);

  // The exchange fails: not supported, but the revision is still reported.
  Build({{'D', "1016", "iq"}});
  Drive().AddFault(FailOnce(kOpReceiveDiagnostic));
  Access().ScanDevices();
  result = QualifySelectedDrive(Access(), machine->System(), 0);
  EXPECT_EQ(result.outcome, QualifyOutcome::kNotSupported);
  EXPECT_EQ(result.revision, "1016");
  EXPECT_FALSE(result.bankVersion);

  // No selection: nothing is sent.
  Build({{'D', "1016", "iq"}});
  Access().ScanDevices();
  Drive().ClearLog();
  result = QualifySelectedDrive(Access(), machine->System(), -1);
  EXPECT_EQ(result.outcome, QualifyOutcome::kNotSupported);
  EXPECT_TRUE(Drive().Log().empty());
}

struct ConfirmCase {
  const char* what;
  std::string revision;
  std::string code;
  ConfirmOutcome outcome;
  int bank;
  size_t exchanges;  // identification exchanges the drive received
  // What answers at the entry after the scan, when it is no longer the drive the scan found.
  std::function<void(sim::DriveIdentity&)> afterScan = nullptr;
};

// The check before the update takes the drive that answers at the entry now: only the supported
// model of a known family whose firmware is older than its bank's is ready, and only the
// supported model of a known family receives the vendor-specific exchange.
TEST_F(Identification, ConfirmUpdateBank) {
  using enum ConfirmOutcome;
  const std::vector<ConfirmCase> cases{
      {"bank 0", "1016", "iq", kReady, 0, 1},
      {"bank 1", "1716", "iq", kReady, 1, 1},
      {"bank 2", "1016", "ir", kReady, 2, 1},
      {"bank 3", "1716", "ir", kReady, 3, 1},
      {"unknown family", "1516", "iq", kVersionNotSupported, 0, 0},
      {"iQ, family 0", "1016", "iQ", kDriveNotSupported, 4, 1},
      {"unknown code, family 7", "1716", "ix", kDriveNotSupported, 5, 1},
      {"current firmware", "1018", "iq", kDriveNotSupported, 0, 1},
      {"newer firmware", "1719", "ir", kDriveNotSupported, 3, 1},
      {"unreadable build", "10x6", "iq", kDriveNotSupported, 0, 1},
      {"updated since the scan", "1016", "iq", kDriveNotSupported, 0, 1,
       [](sim::DriveIdentity& id) { id.revision = "1018"; }},
      {"another vendor since the scan", "1016", "iq", kDriveNotSupported, 0, 0,
       [](sim::DriveIdentity& id) { id.vendor = "OTHERCO "; }},
      {"the vendor in small letters", "1016", "iq", kDriveNotSupported, 0, 0,
       [](sim::DriveIdentity& id) { id.vendor = "korvata "; }},
      {"another product since the scan", "1016", "iq", kDriveNotSupported, 0, 0,
       [](sim::DriveIdentity& id) { id.product = "DVD-ROM QK-M4807"; }},
      {"another revision line since the scan", "1016", "iq", kDriveNotSupported, 0, 0,
       [](sim::DriveIdentity& id) { id.revision = "2016"; }},
      {"another family since the scan", "1016", "iq", kVersionNotSupported, 0, 0,
       [](sim::DriveIdentity& id) { id.revision = "1516"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Build({{'D', c.revision, c.code}});
    Access().ScanDevices();
    if (c.afterScan) c.afterScan(Drive().MutableIdentity());
    Drive().ClearLog();
    firmwareBank = 3;
    EXPECT_EQ(ConfirmUpdateBank(Access(), 0), c.outcome);
    EXPECT_EQ(firmwareBank, c.bank);
    EXPECT_EQ(Count(0, kOpSendDiagnostic), c.exchanges);
    EXPECT_EQ(Count(0, kOpInquiry), 1u);
  }
}

TEST_F(Identification, ConfirmReportsTheFailingCommand) {
  for (uint8_t opcode : {kOpInquiry, kOpSendDiagnostic, kOpReceiveDiagnostic}) {
    SCOPED_TRACE(int{opcode});
    Build({{'D', "1016", "iq"}});
    Access().ScanDevices();
    Drive().AddFault(FailOnce(opcode));
    firmwareBank = 2;
    EXPECT_EQ(ConfirmUpdateBank(Access(), 0), ConfirmOutcome::kCommandFailed);
    EXPECT_EQ(firmwareBank, 0);
    EXPECT_FALSE(Access().GetErrorText().empty());
  }
}

TEST(VersionComparison, OnlyTwoDecimalDigitsOfBuildCompare) {
  using enum VersionComparison;
  struct Case {
    const char* revision;
    const char* bankVersion;
    VersionComparison expected;
  };
  const Case cases[] = {
      {"1016", "1018", kOlder},      {"1018", "1018", kCurrent},    {"1099", "1018", kCurrent},
      {"1700", "1718", kOlder},      {"1017", "1718", kOlder},      {"10AB", "1018", kUnreadable},
      {"101x", "1018", kUnreadable}, {"10 5", "1018", kUnreadable}, {"1016", "10x8", kUnreadable},
      {"1016", "10", kUnreadable},   {"", "1018", kUnreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.revision) + " against " + c.bankVersion);
    EXPECT_EQ(CompareWithBank(c.revision, c.bankVersion), c.expected);
  }
  // Every bank's own version can be compared.
  for (std::string_view version : bankVersions) EXPECT_TRUE(ReadBuild(version));
}

}  // namespace
}  // namespace fwu
