#include "journal_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace fwu::test {

namespace {

constexpr Handle kHkcu = win::kHkeyCurrentUser;

std::optional<std::string> TextValue(const std::optional<sim::RegistryValue>& value) {
  if (!value || value->type != win::kRegSz || value->data.empty() || value->data.back() != 0) {
    return std::nullopt;
  }
  return std::string(value->data.begin(), value->data.end() - 1);
}

std::optional<uint32_t> NumberValue(const std::optional<sim::RegistryValue>& value) {
  if (!value || value->type != win::kRegDword || value->data.size() != 4) return std::nullopt;
  uint32_t n = 0;
  std::memcpy(&n, value->data.data(), 4);
  return n;
}

bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::vector<std::string> JournalKeys(const sim::SimRegistryStore& store) {
  return store.SubkeyNames(kHkcu, kJournalPath);
}

std::vector<JournalEntry> ReadJournal(const sim::SimRegistryStore& store) {
  std::vector<JournalEntry> entries;
  for (const std::string& key : JournalKeys(store)) {
    const std::string path = std::string(kJournalPath) + "\\" + key;
    JournalEntry entry;
    entry.key = key;
    auto subKey = TextValue(store.GetValue(kHkcu, path, "SubKey_Name"));
    auto name = TextValue(store.GetValue(kHkcu, path, "Value_Name"));
    auto type = NumberValue(store.GetValue(kHkcu, path, "Value_Type"));
    if (!subKey || !name || !type) continue;
    entry.path = *subKey;
    entry.name = *name;
    entry.type = *type;
    if (entry.type == 1) {
      auto text = TextValue(store.GetValue(kHkcu, path, "Value"));
      if (!text) continue;
      entry.text = *text;
    } else {
      auto number = NumberValue(store.GetValue(kHkcu, path, "Value"));
      if (!number) continue;
      entry.number = *number;
    }
    entries.push_back(entry);
  }
  return entries;
}

void WriteEntry(sim::SimRegistryStore& store, const JournalEntry& entry) {
  const std::string path = std::string(kJournalPath) + "\\" + entry.key;
  store.SetValue(kHkcu, path, "SubKey_Name", sim::RegistryValue::Sz(entry.path));
  store.SetValue(kHkcu, path, "Value_Name", sim::RegistryValue::Sz(entry.name));
  store.SetValue(kHkcu, path, "Value_Type", sim::RegistryValue::Dword(entry.type));
  store.SetValue(kHkcu, path, "Value",
                 entry.type == 1 ? sim::RegistryValue::Sz(entry.text)
                                 : sim::RegistryValue::Dword(entry.number));
}

sim::RegistrySnapshot TextsNormalized(sim::RegistrySnapshot snapshot) {
  for (auto& [path, values] : snapshot.keys) {
    for (auto& [name, value] : values) {
      if (value.type != win::kRegSz) continue;
      const auto zero = std::find(value.data.begin(), value.data.end(), uint8_t{0});
      if (zero != value.data.end()) value.data.erase(zero + 1, value.data.end());
    }
  }
  return snapshot;
}

sim::RegistrySnapshot RestoredForm(sim::RegistrySnapshot snapshot) {
  for (auto& [path, values] : snapshot.keys) {
    for (auto& [name, value] : values) {
      if (value.type == win::kRegBinary && !value.data.empty()) value.data.resize(1);
    }
  }
  return TextsNormalized(std::move(snapshot));
}

bool RestoredEquivalent(const sim::RegistryValue& current, const sim::RegistryValue& original) {
  sim::RegistrySnapshot a;
  sim::RegistrySnapshot b;
  a.keys[""]["v"] = current;
  b.keys[""]["v"] = original;
  if (TextsNormalized(a) == TextsNormalized(b)) return true;
  return current.type == win::kRegBinary && current.data.size() == 1 && !original.data.empty() &&
         current.data[0] == original.data[0];
}

bool EntryHolds(const JournalEntry& entry, const sim::RegistryValue& original) {
  switch (entry.type) {
    case 1: {
      const auto zero = std::find(original.data.begin(), original.data.end(), uint8_t{0});
      return entry.text == std::string(original.data.begin(), zero);
    }
    case 3:
      return !original.data.empty() && entry.number == original.data[0];
    case 4: {
      if (original.data.size() > 4) return false;
      uint32_t n = 0;
      std::memcpy(&n, original.data.data(), original.data.size());
      return entry.number == n;
    }
    default:
      return false;
  }
}

void ExpectNothingLost(const sim::SimRegistryStore& store, const sim::RegistrySnapshot& original,
                       int changeCount) {
  const std::vector<JournalEntry> journal = ReadJournal(store);
  EXPECT_EQ(JournalKeys(store).size(), journal.size()) << "an incomplete entry is left";
  EXPECT_EQ(changeCount, static_cast<int>(journal.size()));
  const sim::RegistrySnapshot now = store.Snapshot(win::kHkeyLocalMachine);
  ASSERT_EQ(now.keys.size(), original.keys.size()) << "keys came or went";
  for (const auto& [path, values] : original.keys) {
    auto it = now.keys.find(path);
    ASSERT_NE(it, now.keys.end()) << path;
    ASSERT_EQ(it->second.size(), values.size()) << path;
    for (const auto& [name, value] : values) {
      auto current = it->second.find(name);
      ASSERT_NE(current, it->second.end()) << path << " " << name;
      if (RestoredEquivalent(current->second, value)) continue;
      bool recorded = false;
      for (const JournalEntry& entry : journal) {
        recorded = recorded ||
                   (SameNoCase(entry.path, path) && entry.name == name && EntryHolds(entry, value));
      }
      EXPECT_TRUE(recorded) << path << " \"" << name << "\" changed without a journal entry";
    }
  }
}

}  // namespace fwu::test
