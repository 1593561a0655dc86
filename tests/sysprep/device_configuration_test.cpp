#include "sysprep/device_configuration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "journal_view.h"
#include "platform/sim/sim_registry_store.h"
#include "platform/sim/sim_restart.h"
#include "registry_fixtures.h"

namespace fwu::test {
namespace {

using sim::RegistryValue;
using sim::RegOp;
constexpr Handle kHklm = win::kHkeyLocalMachine;
constexpr Handle kHkcu = win::kHkeyCurrentUser;

const std::string kEnumDrive = "Enum\\SCSI\\KORVATA_DVD-ROM_QK-M48061016\\MF&CHAN1&DEV0";
const std::string kScsiAdapter = "System\\CurrentControlSet\\Services\\Class\\SCSIAdapter";

bool Mutates(RegOp op) {
  return op == RegOp::SetValue || op == RegOp::CreateKey || op == RegOp::DeleteKey ||
         op == RegOp::DeleteValue;
}

TEST(PrepareDeviceConfiguration, CheckModeReportsTheNeedAndChangesNothing) {
  for (bool xp : {true, false}) {
    SCOPED_TRACE(xp ? "XP" : "98");
    Machine m(xp ? MakeXpRegistry() : Make98Registry());
    m.config.SetChangeCount(2);
    const auto machine = m.registry->Snapshot(kHklm);
    const auto user = m.registry->Snapshot(kHkcu);
    for (uint8_t mode : {uint8_t{0}, uint8_t{2}, uint8_t{0xFF}})
      EXPECT_EQ(m.config.PrepareDeviceConfiguration(mode), 1);
    EXPECT_EQ(m.registry->Snapshot(kHklm), machine);
    EXPECT_EQ(m.registry->Snapshot(kHkcu), user);
    EXPECT_EQ(m.config.ChangeCount(), 2);
    for (const auto& call : m.registry->Calls()) EXPECT_FALSE(Mutates(call.op)) << call.keyPath;
    EXPECT_EQ(m.registry->OpenHandleCount(), 0u);
  }
}

TEST(PrepareDeviceConfiguration, ApplyOnXpJournalsAndChangesEachValue) {
  Machine m(MakeXpRegistry());
  EXPECT_EQ(m.config.PrepareDeviceConfiguration(1), 1);
  EXPECT_EQ(m.config.ChangeCount(), 5);
  const std::vector<JournalEntry> expected{
      {"  1", kAtapi + "\\Device0", "DriverParameter", 1, "DmaDetectionLevel = 0x1;", 0},
      {"  2", kIde + "\\0001", "MasterDeviceTimingMode", 4, "", 0x2010},
      {"  3", kIde + "\\0001", "MasterDeviceTimingModeAllowed", 4, "", 0xFFFFFFFF},
      {"  4", kIde + "\\0002", "UserMasterDeviceTimingModeAllowed", 4, "", 0xFFFFFFFF},
      {"  5", kCdrom, "Autorun", 4, "", 1},
  };
  EXPECT_EQ(ReadJournal(*m.registry), expected);

  std::vector<uint8_t> driverParameter(128, 0);
  const std::string text = "DmaDetectionLevel = 0x0;";
  std::copy(text.begin(), text.end(), driverParameter.begin());
  EXPECT_EQ(m.registry->GetValue(kHklm, kAtapi + "\\Device0", "DriverParameter"),
            (RegistryValue{win::kRegSz, driverParameter}));
  EXPECT_EQ(m.registry->GetValue(kHklm, kIde + "\\0001", "MasterDeviceTimingMode"),
            RegistryValue::Dword(16));
  EXPECT_EQ(m.registry->GetValue(kHklm, kIde + "\\0001", "MasterDeviceTimingModeAllowed"),
            RegistryValue::Dword(31));
  EXPECT_EQ(m.registry->GetValue(kHklm, kIde + "\\0002", "UserMasterDeviceTimingModeAllowed"),
            RegistryValue::Dword(31));
  // A user setting within the limit keeps the mode values as they are.
  EXPECT_EQ(m.registry->GetValue(kHklm, kIde + "\\0002", "MasterDeviceTimingMode"),
            RegistryValue::Dword(0x4010));
  EXPECT_EQ(m.registry->GetValue(kHklm, kCdrom, "Autorun"), RegistryValue::Dword(0));
  EXPECT_EQ(m.registry->OpenHandleCount(), 0u);

  // The restarted machine needs nothing more.
  EXPECT_EQ(m.config.PrepareDeviceConfiguration(0), 0);
}

TEST(PrepareDeviceConfiguration, ApplyOn98ClearsEachFlagToASingleByte) {
  Machine m(Make98Registry());
  EXPECT_EQ(m.config.PrepareDeviceConfiguration(1), 1);
  const std::vector<JournalEntry> expected{
      {"  1", kEnumDrive, "AutoInsertNotification", 3, "", 1},
      {"  2", kEnumDrive, "DMACurrentlyUsed", 3, "", 1},
      {"  3", kHdc + "\\0000", "IDEDMADRIVE0", 3, "", 1},  // was 4 bytes
      {"  4", kHdc + "\\0001", "AutoInsertNotificationDrive1", 3, "", 1},
      {"  5", kHdc + "\\0001", "IDEDMADRIVE1", 3, "", 1},
      {"  6", kScsiAdapter + "\\0000", "IDEDMADRIVE0", 3, "", 2},
  };
  EXPECT_EQ(ReadJournal(*m.registry), expected);
  EXPECT_EQ(m.config.ChangeCount(), 6);
  for (const auto& entry : expected) {
    EXPECT_EQ(m.registry->GetValue(kHklm, entry.path, entry.name), RegistryValue::Binary({0}))
        << entry.path << " " << entry.name;
  }
  // Lower-case "scsi" hardware keys and other classes are left alone; so is a flag longer than
  // four bytes.
  EXPECT_EQ(m.registry->GetValue(kHklm, "Enum\\scsi\\OTHER___CD-RW_DRIVE____1.00\\MF&CHAN0&DEV1",
                                 "DMACurrentlyUsed"),
            RegistryValue::Binary({1}));
  EXPECT_EQ(m.registry->GetValue(kHklm, kHdc + "\\0002", "IDEDMADRIVE1"),
            RegistryValue::Binary({1, 2, 3, 4, 5}));
  EXPECT_EQ(m.config.PrepareDeviceConfiguration(0), 0);
}

TEST(PrepareDeviceConfiguration, AMachineWithNothingToChangeGetsNoWrites) {
  for (bool nineX : {false, true}) {
    Machine m(std::make_unique<sim::SimRegistryStore>(nineX));
    EXPECT_EQ(m.config.PrepareDeviceConfiguration(0), 0);
    EXPECT_EQ(m.config.PrepareDeviceConfiguration(1), 0);
    for (const auto& call : m.registry->Calls()) EXPECT_FALSE(Mutates(call.op));
    EXPECT_EQ(m.config.ChangeCount(), 0);
  }
}

TEST(PrepareDeviceConfiguration, EachEntryIsCompleteBeforeItsValueChanges) {
  Machine m(MakeXpRegistry());
  m.config.PrepareDeviceConfiguration(1);
  std::vector<std::string> writes;
  for (const auto& call : m.registry->Calls()) {
    if (call.op == RegOp::SetValue) writes.push_back(call.valueName);
  }
  ASSERT_EQ(writes.size(), 25u);
  for (size_t i = 0; i < writes.size(); i += 5) {
    EXPECT_EQ(std::vector<std::string>(writes.begin() + static_cast<long>(i),
                                       writes.begin() + static_cast<long>(i) + 4),
              (std::vector<std::string>{"SubKey_Name", "Value_Name", "Value_Type", "Value"}));
  }
}

TEST(PrepareDeviceConfiguration, NewEntriesFollowTheCountAndEveryEntryStillInTheJournal) {
  struct Case {
    int changeCount;
    std::vector<std::string> existing;
    std::string first;
  };
  for (const Case& c :
       {Case{2, {}, "  3"}, Case{2, {"  1", "  2"}, "  3"}, Case{3, {"  1", "  3", "  5"}, "  6"},
        Case{7, {"  1"}, "  8"}, Case{0, {" 12", "x"}, " 13"}, Case{998, {}, "999"}}) {
    SCOPED_TRACE(c.first);
    Machine m(MakeXpRegistry());
    for (const std::string& key : c.existing) {
      WriteEntry(*m.registry, {key, kCdrom, "Autorun", 4, "", 7});
    }
    m.config.SetChangeCount(c.changeCount);
    m.config.PrepareDeviceConfiguration(1);
    EXPECT_EQ(m.config.ChangeCount(), c.changeCount + 5);
    // The old entries are untouched; the new ones follow in order.
    const auto keys = JournalKeys(*m.registry);
    EXPECT_EQ(keys.size(), c.existing.size() + 5);
    for (const std::string& key : c.existing) {
      const auto value =
          m.registry->GetValue(kHkcu, std::string(kJournalPath) + "\\" + key, "Value");
      EXPECT_EQ(value, RegistryValue::Dword(7)) << key;
    }
    EXPECT_EQ(m.registry->GetValue(kHkcu, std::string(kJournalPath) + "\\" + c.first, "Value_Name"),
              RegistryValue::Sz("DriverParameter"));
  }
  EXPECT_EQ(DeviceConfiguration::EntryName(1000), "1000");
}

// When the numbering cannot see every entry (the journal's enumeration fails part way), a name
// still in use is not written into: the old entry stays whole, the change goes under the next
// free number.
TEST(PrepareDeviceConfiguration, AnEntryTheNumberingMissedIsNeverWrittenInto) {
  Machine m(MakeXpRegistry());
  WriteEntry(*m.registry, {"  1", kCdrom, "Autorun", 4, "", 7});
  WriteEntry(*m.registry, {"  2", kIde + "\\0001", "MasterDeviceTimingMode", 4, "", 9});
  const auto left = m.registry->Snapshot(kHkcu, std::string(kJournalPath) + "\\  2");
  // The numbering sees "  1", then the enumeration fails.
  m.registry->InjectFault(
      {sim::RegOp::EnumKey, std::string("HKEY_CURRENT_USER\\") + kJournalPath, "", 2, 1, 5});
  m.config.SetChangeCount(0);
  EXPECT_EQ(m.config.PrepareDeviceConfiguration(1), 1);
  EXPECT_EQ(m.registry->Snapshot(kHkcu, std::string(kJournalPath) + "\\  2"), left);
  EXPECT_EQ(m.config.ChangeCount(), 5);
  const auto journal = ReadJournal(*m.registry);
  ASSERT_EQ(journal.size(), 7u);
  EXPECT_EQ(journal[1].key, "  2");
  EXPECT_EQ(journal[1].number, 9u);
  EXPECT_EQ(journal[2].key, "  3");
  EXPECT_EQ(journal[2].name, "DriverParameter");
}

TEST(PrepareDeviceConfiguration, HardwareKeysMatchOnTheirFirstFourCapitals) {
  struct Case {
    const char* hardwareKey;
    int needed;
  };
  for (const Case& c : {Case{"SCS", 0}, Case{"scsi\\A", 0}, Case{"Scsi\\A", 0}, Case{"SCSI", 1},
                        Case{"SCSIX", 1}, Case{"SCSI\\A\\B&C", 1}, Case{" SCSI", 0}}) {
    SCOPED_TRACE(c.hardwareKey);
    Machine m(std::make_unique<sim::SimRegistryStore>(true));
    m.registry->SetValue(win::kHkeyDynData, "Config Manager\\Enum\\C0", "HardWareKey",
                         RegistryValue::Sz(c.hardwareKey));
    m.registry->SetValue(kHklm, std::string("Enum\\") + c.hardwareKey, "DMACurrentlyUsed",
                         RegistryValue::Binary({1}));
    EXPECT_EQ(m.config.PrepareDeviceConfiguration(0), c.needed);
  }
}

TEST(PrepareDeviceConfiguration, DriverParameterIsJudgedByTheCharacterAfterItsFirst0x) {
  struct Case {
    const char* text;
    int needed;
  };
  for (const Case& c : {Case{"DmaDetectionLevel = 0x0;", 0}, Case{"DmaDetectionLevel = 0x1;", 1},
                        Case{"0x0 0x1", 0}, Case{"A0", 0}, Case{"A1", 1}, Case{"ends in 0x", 1},
                        Case{"0", 1}, Case{"", 1}}) {
    SCOPED_TRACE(c.text);
    Machine m(std::make_unique<sim::SimRegistryStore>(false));
    m.registry->SetValue(kHklm, kAtapi + "\\Device0", "DriverParameter", RegistryValue::Sz(c.text));
    EXPECT_EQ(m.config.PrepareDeviceConfiguration(0), c.needed);
  }
}

TEST(PrepareDeviceConfiguration, TimingRulesOfOneChannel) {
  struct Case {
    const char* what;
    std::optional<RegistryValue> user, mode, allowed;
    std::vector<std::string> changed;  // value names journalled, in order
  };
  const auto d = [](uint32_t n) { return std::optional<RegistryValue>(RegistryValue::Dword(n)); };
  const std::optional<RegistryValue> none;
  const std::vector<Case> cases{
      {"user setting within the limit", d(31), d(0x2010), d(0xFFFFFFFF), {}},
      {"user setting above the limit",
       d(32),
       d(0x2010),
       d(0xFFFFFFFF),
       {"UserMasterDeviceTimingModeAllowed"}},
      {"mode at the limit", none, d(16), d(0xFFFFFFFF), {}},
      {"mode above the limit",
       none,
       d(17),
       d(31),
       {"MasterDeviceTimingMode", "MasterDeviceTimingModeAllowed"}},
      {"mode without allowed", none, d(0x2010), none, {"MasterDeviceTimingMode"}},
      {"allowed alone", none, none, d(0xFFFFFFFF), {}},
      {"user setting too long to read",
       RegistryValue::Binary({0, 0, 0, 0, 1}),
       d(0x2010),
       none,
       {"MasterDeviceTimingMode"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m(std::make_unique<sim::SimRegistryStore>(false));
    const std::string channel = kIde + "\\0001";
    m.registry->SetValue(kHklm, kIde, "Class", RegistryValue::Sz("hdc"));
    m.registry->CreateKey(kHklm, channel);
    if (c.user) m.registry->SetValue(kHklm, channel, "UserMasterDeviceTimingModeAllowed", *c.user);
    if (c.mode) m.registry->SetValue(kHklm, channel, "MasterDeviceTimingMode", *c.mode);
    if (c.allowed)
      m.registry->SetValue(kHklm, channel, "MasterDeviceTimingModeAllowed", *c.allowed);

    EXPECT_EQ(m.config.PrepareDeviceConfiguration(0), c.changed.empty() ? 0 : 1);
    for (const auto& call : m.registry->Calls()) {
      EXPECT_NE(call.valueName, "MasterDeviceTimingModeAllowed") << "read in check mode";
    }
    m.config.PrepareDeviceConfiguration(1);
    std::vector<std::string> journalled;
    for (const auto& entry : ReadJournal(*m.registry)) journalled.push_back(entry.name);
    EXPECT_EQ(journalled, c.changed);
  }
}

TEST(PrepareDeviceConfiguration, OnlyClassKeysOfClassHdcExactlyAreVisited) {
  for (const char* cls : {"hdc", "HDC", "hdc ", "hd"}) {
    SCOPED_TRACE(cls);
    Machine m(std::make_unique<sim::SimRegistryStore>(false));
    m.registry->SetValue(kHklm, kIde, "Class", RegistryValue::Sz(cls));
    m.registry->SetValue(kHklm, kIde + "\\0001", "MasterDeviceTimingMode",
                         RegistryValue::Dword(0x2010));
    EXPECT_EQ(m.config.PrepareDeviceConfiguration(0), std::string(cls) == "hdc" ? 1 : 0);
  }
}

TEST(PrepareDeviceConfiguration, AFailedJournalWriteLeavesTheValueAndNoPartialEntry) {
  Machine m(MakeXpRegistry());
  const auto original = m.registry->Snapshot(kHklm);
  // The first entry's third value cannot be written.
  m.registry->InjectFault({RegOp::SetValue, "HKEY_CURRENT_USER\\*", "Value_Type", 1, 1, 5});
  EXPECT_EQ(m.config.PrepareDeviceConfiguration(1), 1);
  EXPECT_EQ(m.registry->GetValue(kHklm, kAtapi + "\\Device0", "DriverParameter"),
            RegistryValue::Sz("DmaDetectionLevel = 0x1;"));
  EXPECT_EQ(m.config.ChangeCount(), 4);
  EXPECT_EQ(JournalKeys(*m.registry), (std::vector<std::string>{"  1", "  2", "  3", "  4"}));
  EXPECT_EQ(ReadJournal(*m.registry).front().name, "MasterDeviceTimingMode");
  ExpectNothingLost(*m.registry, original, m.config.ChangeCount());
}

TEST(PrepareDeviceConfiguration, AValueWhoseEntryCouldNotBeReadBackIsNotChanged) {
  Machine m(std::make_unique<sim::SimRegistryStore>(true));
  // The restore reads a key path of at most 127 characters.
  const std::string longKey = "SCSI\\" + std::string(118, 'K');  // "Enum\" + 123: 128
  const std::string fitting = "SCSI\\" + std::string(117, 'K');
  for (const std::string& key : {longKey, fitting}) {
    m.registry->SetValue(win::kHkeyDynData, "Config Manager\\Enum\\" + key.substr(110),
                         "HardWareKey", RegistryValue::Sz(key));
    m.registry->SetValue(kHklm, "Enum\\" + key, "DMACurrentlyUsed", RegistryValue::Binary({1}));
  }
  EXPECT_EQ(m.config.PrepareDeviceConfiguration(1), 1);
  EXPECT_EQ(m.config.ChangeCount(), 1);
  EXPECT_EQ(m.registry->GetValue(kHklm, "Enum\\" + longKey, "DMACurrentlyUsed"),
            RegistryValue::Binary({1}));
  EXPECT_EQ(m.registry->GetValue(kHklm, "Enum\\" + fitting, "DMACurrentlyUsed"),
            RegistryValue::Binary({0}));
}

}  // namespace
}  // namespace fwu::test
