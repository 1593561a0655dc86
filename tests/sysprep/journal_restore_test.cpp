#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "journal_view.h"
#include "platform/sim/sim_registry_store.h"
#include "platform/sim/sim_restart.h"
#include "registry_fixtures.h"
#include "sysprep/device_configuration.h"

namespace fwu::test {
namespace {

using sim::RegistryValue;
using sim::RegOp;
constexpr Handle kHklm = win::kHkeyLocalMachine;
constexpr Handle kHkcu = win::kHkeyCurrentUser;

TEST(RestoreDeviceConfiguration, CheckApplyRestoreGivesBackTheOriginalMachine) {
  for (bool xp : {true, false}) {
    SCOPED_TRACE(xp ? "XP" : "98");
    Machine m(xp ? MakeXpRegistry() : Make98Registry());
    sim::RegistrySnapshot expected = m.registry->Snapshot(kHklm);
    const auto dynData = m.registry->Snapshot(win::kHkeyDynData);
    if (!xp) {
      // A flag comes back as its first byte alone.
      expected.keys[kHdc + "\\0000"]["IDEDMADRIVE0"] = RegistryValue::Binary({1});
    }
    ASSERT_EQ(m.config.PrepareDeviceConfiguration(0), 1);
    ASSERT_EQ(m.config.PrepareDeviceConfiguration(1), 1);
    const int recorded = m.config.ChangeCount();
    ASSERT_GT(recorded, 0);
    m.registry->ClearCalls();
    m.config.RestoreDeviceConfiguration();
    EXPECT_EQ(m.config.ChangeCount(), 0);
    EXPECT_EQ(TextsNormalized(m.registry->Snapshot(kHklm)), TextsNormalized(expected));
    EXPECT_EQ(m.registry->Snapshot(win::kHkeyDynData), dynData);
    EXPECT_TRUE(m.registry->KeyExists(kHkcu, kJournalPath));
    EXPECT_TRUE(JournalKeys(*m.registry).empty());
    EXPECT_EQ(m.registry->OpenHandleCount(), 0u);
    // Entries go back in ascending order.
    std::vector<std::string> deleted;
    for (const auto& call : m.registry->Calls()) {
      if (call.op == RegOp::DeleteKey)
        deleted.push_back(call.keyPath.substr(call.keyPath.size() - 3));
    }
    ASSERT_EQ(static_cast<int>(deleted.size()), recorded);
    for (int i = 0; i < recorded; ++i) EXPECT_EQ(deleted[i], DeviceConfiguration::EntryName(i + 1));
  }
}

TEST(RestoreDeviceConfiguration, TextsGoBackWithADataLengthOf128Bytes) {
  Machine m(MakeXpRegistry());
  m.config.PrepareDeviceConfiguration(1);
  m.config.RestoreDeviceConfiguration();
  const auto value = m.registry->GetValue(kHklm, kAtapi + "\\Device0", "DriverParameter");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->type, win::kRegSz);
  ASSERT_EQ(value->data.size(), 128u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(value->data.data())),
            "DmaDetectionLevel = 0x1;");
}

TEST(RestoreDeviceConfiguration, EntriesWhoseValueOrKeyIsGoneStay) {
  Machine m(MakeXpRegistry());
  m.config.PrepareDeviceConfiguration(1);
  m.registry->RemoveValue(kHklm, kCdrom, "Autorun");
  m.registry->RemoveKey(kHklm, kIde + "\\0002");
  m.config.RestoreDeviceConfiguration();
  EXPECT_EQ(m.config.ChangeCount(), 2);
  EXPECT_EQ(JournalKeys(*m.registry), (std::vector<std::string>{"  4", "  5"}));
}

TEST(RestoreDeviceConfiguration, AMissingJournalRestoresNothing) {
  Machine m(MakeXpRegistry());
  m.config.SetChangeCount(3);
  const auto before = m.registry->Snapshot(kHklm);
  m.config.RestoreDeviceConfiguration();
  EXPECT_EQ(m.config.ChangeCount(), 3);
  EXPECT_EQ(m.registry->Snapshot(kHklm), before);
}

// Damaged entries are skipped, never written and never removed; the good one beside them goes
// back.
TEST(RestoreDeviceConfiguration, DamagedEntriesStayAndAreNeverWritten) {
  struct Damage {
    const char* what;
    const char* value;                    // which of the four values
    std::optional<RegistryValue> stored;  // nullopt: removed
  };
  const std::vector<Damage> damages{
      {"path missing", "SubKey_Name", std::nullopt},
      {"path a number", "SubKey_Name", RegistryValue::Dword(1)},
      {"path without its zero", "SubKey_Name", RegistryValue{win::kRegSz, {'S'}}},
      // The journal is the user's to edit: a text that lacks only its zero is not taken either.
      {"the right path without its zero", "SubKey_Name",
       RegistryValue{win::kRegSz, std::vector<uint8_t>(kCdrom.begin(), kCdrom.end())}},
      {"the right name without its zero", "Value_Name",
       RegistryValue{win::kRegSz, {'A', 'u', 't', 'o', 'r', 'u', 'n'}}},
      {"path too long", "SubKey_Name", RegistryValue::Sz(kCdrom + std::string(100, 'x'))},
      {"name missing", "Value_Name", std::nullopt},
      {"name binary", "Value_Name", RegistryValue::Binary({'A', 0})},
      {"type missing", "Value_Type", std::nullopt},
      {"type 2", "Value_Type", RegistryValue::Dword(2)},
      {"type 0", "Value_Type", RegistryValue::Dword(0)},
      {"type as text", "Value_Type", RegistryValue::Sz("4")},
      {"type of two bytes", "Value_Type", RegistryValue{win::kRegDword, {4, 0}}},
      {"type of eight bytes", "Value_Type", RegistryValue::Binary({4, 0, 0, 0, 0, 0, 0, 0})},
      {"value missing", "Value", std::nullopt},
      {"value as text", "Value", RegistryValue::Sz("1")},
      {"value too long", "Value", RegistryValue::Binary({1, 0, 0, 0, 0})},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    Machine m(MakeXpRegistry());
    m.registry->SetValue(kHklm, kCdrom, "Autorun", RegistryValue::Dword(0));
    m.registry->SetValue(kHklm, kIde + "\\0001", "MasterDeviceTimingMode",
                         RegistryValue::Dword(16));
    WriteEntry(*m.registry, {"  1", kCdrom, "Autorun", 4, "", 1});
    WriteEntry(*m.registry, {"  2", kIde + "\\0001", "MasterDeviceTimingMode", 4, "", 0x2010});
    const std::string entry = std::string(kJournalPath) + "\\  1";
    if (d.stored) {
      m.registry->SetValue(kHkcu, entry, d.value, *d.stored);
    } else {
      m.registry->RemoveValue(kHkcu, entry, d.value);
    }
    const auto damaged = m.registry->Snapshot(kHkcu, entry);
    m.config.SetChangeCount(2);
    m.config.RestoreDeviceConfiguration();
    EXPECT_EQ(m.config.ChangeCount(), 1);
    EXPECT_EQ(m.registry->GetValue(kHklm, kCdrom, "Autorun"), RegistryValue::Dword(0));
    EXPECT_EQ(m.registry->Snapshot(kHkcu, entry), damaged);
    EXPECT_EQ(m.registry->GetValue(kHklm, kIde + "\\0001", "MasterDeviceTimingMode"),
              RegistryValue::Dword(0x2010));
  }
}

TEST(RestoreDeviceConfiguration, TypedValuesOutOfTheirFormStay) {
  struct Case {
    const char* what;
    JournalEntry entry;
    RegistryValue current;
  };
  const std::vector<Case> cases{
      {"flag above 255",
       {"  1", kHdc + "\\0000", "IDEDMADRIVE0", 3, "", 256},
       RegistryValue::Binary({0})},
      {"text too long",
       {"  1", kAtapi + "\\Device0", "DriverParameter", 1, std::string(128, 'a'), 0},
       RegistryValue::Sz("DmaDetectionLevel = 0x0;")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m(c.entry.type == 3 ? Make98Registry() : MakeXpRegistry());
    m.registry->SetValue(kHklm, c.entry.path, c.entry.name, c.current);
    WriteEntry(*m.registry, c.entry);
    m.config.SetChangeCount(1);
    m.config.RestoreDeviceConfiguration();
    EXPECT_EQ(m.config.ChangeCount(), 1);
    EXPECT_EQ(m.registry->GetValue(kHklm, c.entry.path, c.entry.name), c.current);
  }
}

// An old text whose terminating zero is missing is kept in the journal and not written back.
TEST(RestoreDeviceConfiguration, AnOldTextWithoutItsZeroStays) {
  const std::string path = kAtapi + "\\Device0";
  const std::string old = "DmaDetectionLevel = 0x1;";
  Machine m(MakeXpRegistry());
  m.registry->SetValue(kHklm, path, "DriverParameter",
                       RegistryValue::Sz("DmaDetectionLevel = 0x0;"));
  WriteEntry(*m.registry, {"  1", path, "DriverParameter", 1, old, 0});
  const std::string entry = std::string(kJournalPath) + "\\  1";
  m.registry->SetValue(kHkcu, entry, "Value",
                       RegistryValue{win::kRegSz, std::vector<uint8_t>(old.begin(), old.end())});
  const auto kept = m.registry->Snapshot(kHkcu, entry);
  m.config.SetChangeCount(1);
  m.config.RestoreDeviceConfiguration();
  EXPECT_EQ(m.config.ChangeCount(), 1);
  EXPECT_EQ(m.registry->Snapshot(kHkcu, entry), kept);
  EXPECT_EQ(m.registry->GetValue(kHklm, path, "DriverParameter"),
            RegistryValue::Sz("DmaDetectionLevel = 0x0;"));
}

// The journal lies where the user can write; only values that the family's changes can produce
// go back under HKEY_LOCAL_MACHINE.
TEST(RestoreDeviceConfiguration, OnlyEntriesTheChangeTablesCanProduceAreWrittenBack) {
  struct Case {
    const char* what;
    bool xp;
    JournalEntry entry;
    bool restored;
  };
  const std::string tcpip = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";
  const std::vector<Case> cases{
      {"autorun", true, {"  1", kCdrom, "Autorun", 4, "", 1}, true},
      {"another service", true, {"  1", tcpip, "Autorun", 4, "", 1}, false},
      {"another value", true, {"  1", kCdrom, "Start", 4, "", 4}, false},
      {"another type", true, {"  1", kCdrom, "Autorun", 1, "1", 0}, false},
      {"a deeper key",
       true,
       {"  1", kAtapi + "\\Device0\\More", "DriverParameter", 1, "x", 0},
       false},
      {"the parameters key itself", true, {"  1", kAtapi, "DriverParameter", 1, "x", 0}, false},
      {"an empty subkey name", true, {"  1", kAtapi + "\\", "DriverParameter", 1, "x", 0}, false},
      {"other spelling",
       true,
       {"  1", "system\\CurrentControlSet\\Services\\Cdrom", "Autorun", 4, "", 1},
       false},
      {"channel timing",
       true,
       {"  1", kIde + "\\0001", "SlaveDeviceTimingMode", 4, "", 0x2010},
       true},
      {"a class key's own value", true, {"  1", kIde, "SlaveDeviceTimingMode", 4, "", 1}, false},
      {"9x path on XP", true, {"  1", kHdc + "\\0000", "IDEDMADRIVE0", 3, "", 1}, false},
      {"9x flag", false, {"  1", kHdc + "\\0000", "IDEDMADRIVE0", 3, "", 1}, true},
      {"9x enum flag", false, {"  1", "Enum\\SCSI\\X\\Y", "DMACurrentlyUsed", 3, "", 1}, true},
      {"9x enum of another bus",
       false,
       {"  1", "Enum\\PCI\\X", "DMACurrentlyUsed", 3, "", 1},
       false},
      {"XP path on 9x", false, {"  1", kCdrom, "Autorun", 4, "", 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m(std::make_unique<sim::SimRegistryStore>(!c.xp));
    const RegistryValue current = RegistryValue::Dword(0xABCD);
    m.registry->SetValue(kHklm, c.entry.path, c.entry.name, current);
    WriteEntry(*m.registry, c.entry);
    const auto entry = m.registry->Snapshot(kHkcu, kJournalPath);
    m.config.SetChangeCount(1);
    m.config.RestoreDeviceConfiguration();
    EXPECT_EQ(m.config.ChangeCount(), c.restored ? 0 : 1);
    if (c.restored) {
      EXPECT_NE(m.registry->GetValue(kHklm, c.entry.path, c.entry.name), current);
    } else {
      EXPECT_EQ(m.registry->GetValue(kHklm, c.entry.path, c.entry.name), current);
      EXPECT_EQ(m.registry->Snapshot(kHkcu, kJournalPath), entry);
    }
  }
}

TEST(RestoreDeviceConfiguration, AFailedWriteBackKeepsTheEntryForALaterRun) {
  Machine m(MakeXpRegistry());
  const auto original = m.registry->Snapshot(kHklm);
  m.config.PrepareDeviceConfiguration(1);
  m.registry->InjectFault({RegOp::SetValue, "HKEY_LOCAL_MACHINE\\*\\Cdrom", "Autorun", 1, 1, 5});
  m.config.RestoreDeviceConfiguration();
  EXPECT_EQ(m.config.ChangeCount(), 1);
  EXPECT_EQ(JournalKeys(*m.registry), std::vector<std::string>{"  5"});
  ExpectNothingLost(*m.registry, original, m.config.ChangeCount());
  m.config.RestoreDeviceConfiguration();
  EXPECT_EQ(m.config.ChangeCount(), 0);
  EXPECT_EQ(TextsNormalized(m.registry->Snapshot(kHklm)), TextsNormalized(original));
}

TEST(RestoreDeviceConfiguration, AnEntryThatCannotBeDeletedIsPassedAndTheRestoreEnds) {
  Machine m(MakeXpRegistry());
  m.config.PrepareDeviceConfiguration(1);
  m.registry->InjectFault({RegOp::DeleteKey, "*\\Change\\  2", "", 1, 0, 5});
  m.config.RestoreDeviceConfiguration();
  EXPECT_EQ(m.config.ChangeCount(), 1);
  EXPECT_EQ(JournalKeys(*m.registry), std::vector<std::string>{"  2"});
  EXPECT_EQ(m.registry->GetValue(kHklm, kIde + "\\0001", "MasterDeviceTimingMode"),
            RegistryValue::Dword(0x2010));  // written back all the same
  EXPECT_EQ(m.registry->OpenHandleCount(), 0u);
}

// After a partial restore, a new preparation adds entries after the one left over, and a full
// restore then gives back every original value.
TEST(RestoreDeviceConfiguration, ALeftOverEntryIsNeverOverwrittenByANewPreparation) {
  Machine m(MakeXpRegistry());
  const auto original = m.registry->Snapshot(kHklm);
  m.config.PrepareDeviceConfiguration(1);
  m.registry->InjectFault({RegOp::SetValue, "HKEY_LOCAL_MACHINE\\*\\Device0", "", 1, 1, 5});
  m.config.RestoreDeviceConfiguration();
  ASSERT_EQ(JournalKeys(*m.registry), std::vector<std::string>{"  1"});
  ASSERT_EQ(m.config.ChangeCount(), 1);

  EXPECT_EQ(m.config.PrepareDeviceConfiguration(1), 1);
  EXPECT_EQ(m.config.ChangeCount(), 5);
  const auto journal = ReadJournal(*m.registry);
  ASSERT_EQ(journal.size(), 5u);
  EXPECT_EQ(journal[0].key, "  1");
  EXPECT_EQ(journal[0].text, "DmaDetectionLevel = 0x1;");
  EXPECT_EQ(journal[1].key, "  2");  // entries 2 to 5 were restored and are free again
  ExpectNothingLost(*m.registry, original, m.config.ChangeCount());

  m.config.RestoreDeviceConfiguration();
  EXPECT_EQ(m.config.ChangeCount(), 0);
  EXPECT_EQ(TextsNormalized(m.registry->Snapshot(kHklm)), TextsNormalized(original));
}

TEST(RestartSystem, ThePrivilegeStepComesFirstOnTheNtFamilyOnly) {
  struct Case {
    bool nt;
    bool privilegeFails;
    bool rebootRefused;
    int privilegeRequests;
    int rebootRequests;
  };
  for (const Case& c : {Case{true, false, false, 1, 1}, Case{true, true, false, 1, 0},
                        Case{true, false, true, 1, 1}, Case{false, true, false, 0, 1},
                        Case{false, false, true, 0, 1}}) {
    Machine m(std::make_unique<sim::SimRegistryStore>(!c.nt));
    m.restartState.privilegeFails = c.privilegeFails;
    m.restartState.rebootRefused = c.rebootRefused;
    m.config.RestartSystem();
    EXPECT_EQ(m.restartState.privilegeRequests, c.privilegeRequests);
    EXPECT_EQ(m.restartState.rebootRequests, c.rebootRequests);
    EXPECT_EQ(m.restartState.restartPending, c.rebootRequests == 1 && !c.rebootRefused);
  }
}

}  // namespace
}  // namespace fwu::test
