// The count of outstanding journal entries ("Changed", which the user can edit) and the entry
// numbers stay in 0..kMaxJournalEntries: a stored count outside it, or of another type, is
// damaged and the journal's entries decide; numbering never runs past the range, and nothing
// journalled is lost on the way.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "journal_view.h"
#include "registry_fixtures.h"
#include "sysprep/change_journal.h"

namespace fwu::test {
namespace {

using sim::RegistryValue;
constexpr Handle kHklm = win::kHkeyLocalMachine;
constexpr Handle kHkcu = win::kHkeyCurrentUser;
const std::string kAppKey = "Software\\Korvata_ODD\\QKM4806UP";

TEST(ChangeCount, ADamagedStoredCountCountsForNothingAndTheJournalDecides) {
  struct Case {
    const char* what;
    std::optional<RegistryValue> stored;  // nullopt: absent
    int expected;                         // with the five entries of an XP preparation
  };
  const Case cases[] = {
      {"as recorded", RegistryValue::Dword(5), 5},
      {"absent: a run cut off before it stored the count", std::nullopt, 5},
      {"below the journal: cut off between an entry and the count", RegistryValue::Dword(2), 5},
      {"above the journal: cut off during a restore", RegistryValue::Dword(7), 7},
      {"the range's end", RegistryValue::Dword(9999), 9999},
      {"just past the range", RegistryValue::Dword(10000), 5},
      {"the largest int", RegistryValue::Dword(0x7FFFFFFF), 5},
      {"negative as an int", RegistryValue::Dword(0xFFFFFFF0), 5},
      {"text", RegistryValue::Sz("5"), 5},
      {"two bytes", RegistryValue::Binary({5, 0}), 5},
      {"eight bytes", RegistryValue::Binary({5, 0, 0, 0, 0, 0, 0, 0}), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m(MakeXpRegistry());
    const auto original = m.registry->Snapshot(kHklm);
    ASSERT_EQ(m.config.PrepareDeviceConfiguration(1), 1);
    ASSERT_EQ(m.config.ChangeCount(), 5);
    if (c.stored) {
      m.registry->SetValue(kHkcu, kAppKey, "Changed", *c.stored);
    } else {
      m.registry->RemoveValue(kHkcu, kAppKey, "Changed");
    }
    EXPECT_EQ(m.config.CountJournalEntries(), 5);
    const int outstanding = m.config.ReadOutstandingCount();
    EXPECT_EQ(outstanding, c.expected);

    // Whatever the count said, the restore gives back every journalled value.
    m.config.SetChangeCount(outstanding);
    m.config.RestoreDeviceConfiguration();
    EXPECT_EQ(m.config.ChangeCount(), c.expected - 5);
    EXPECT_TRUE(JournalKeys(*m.registry).empty());
    EXPECT_EQ(TextsNormalized(m.registry->Snapshot(kHklm)), TextsNormalized(original));
  }
}

// Counts near the ends of int and entry names beyond the range: the numbering starts inside the
// range or not at all, and a change that cannot be numbered is not made.
TEST(ChangeCount, NumberingNeverLeavesTheRange) {
  struct Case {
    const char* what;
    int changeCount;
    std::vector<std::string> existing;  // entry keys already in the journal
    std::optional<std::string> first;   // the first new entry; none: no change can be journalled
  };
  const Case cases[] = {
      {"the largest int", INT_MAX, {}, std::nullopt},
      {"the smallest int", INT_MIN, {}, "  1"},
      {"the range's end", kMaxJournalEntries, {}, std::nullopt},
      {"one entry of room", kMaxJournalEntries - 1, {}, "9999"},
      {"an entry at the range's end", 0, {"9999"}, std::nullopt},
      {"names past the range are no entries", 0, {"10000", "2147483647", "99999999999"}, "  1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m(MakeXpRegistry());
    const auto original = m.registry->Snapshot(kHklm);
    for (const std::string& key : c.existing)
      WriteEntry(*m.registry, {key, kCdrom, "Autorun", 4, "", 1});
    m.config.SetChangeCount(c.changeCount);
    const int before = m.config.ChangeCount();
    EXPECT_GE(before, 0);
    EXPECT_LE(before, kMaxJournalEntries);

    EXPECT_EQ(m.config.PrepareDeviceConfiguration(1), 1) << "the need is reported all the same";
    EXPECT_LE(m.config.ChangeCount(), kMaxJournalEntries);
    const std::string journal = std::string(kJournalPath) + "\\";
    if (c.first) {
      EXPECT_EQ(m.registry->GetValue(kHkcu, journal + *c.first, "Value_Name"),
                RegistryValue::Sz("DriverParameter"));
      EXPECT_GT(m.config.ChangeCount(), before);
    } else {
      EXPECT_EQ(m.config.ChangeCount(), before);
      EXPECT_EQ(JournalKeys(*m.registry).size(), c.existing.size());
      EXPECT_EQ(m.registry->Snapshot(kHklm), original) << "no value changed without its entry";
    }
    for (const std::string& key : c.existing)
      EXPECT_EQ(m.registry->GetValue(kHkcu, journal + key, "Value"), RegistryValue::Dword(1));
  }
}

// The journal counts the entries that hold an old value: an entry cut off before its "Value"
// has nothing to put back (its change was never made), and a key named otherwise is no entry.
// A journal that cannot be read to its end has no count.
TEST(ChangeCount, TheJournalCountsTheEntriesThatHoldAnOldValue) {
  Machine m(MakeXpRegistry());
  EXPECT_EQ(m.config.CountJournalEntries(), 0) << "no journal";
  const std::string journal = std::string(kJournalPath) + "\\";
  WriteEntry(*m.registry, {"  1", kCdrom, "Autorun", 4, "", 1});
  m.registry->SetValue(kHkcu, journal + "  2", "SubKey_Name", RegistryValue::Sz(kCdrom));
  m.registry->SetValue(kHkcu, journal + "  3", "Value", RegistryValue::Dword(1));
  m.registry->SetValue(kHkcu, journal + "notes", "Value", RegistryValue::Dword(1));
  m.registry->CreateKey(kHkcu, journal + "  4");
  EXPECT_EQ(m.config.CountJournalEntries(), 2);

  for (const sim::RegOp op : {sim::RegOp::OpenKey, sim::RegOp::EnumKey, sim::RegOp::QueryValue}) {
    SCOPED_TRACE(sim::RegOpName(op));
    const size_t fault = m.registry->InjectFault({op, "*\\Change*", "", 1, 1});
    EXPECT_EQ(m.config.CountJournalEntries(), std::nullopt);
    m.registry->RemoveFault(fault);
  }
}

}  // namespace
}  // namespace fwu::test
