// Reading the change journal back in tests, and comparing system values the way a restore can
// put them back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/sim/sim_registry_store.h"

namespace fwu::test {

inline constexpr const char* kAppName = "QKM4806UP";
inline constexpr const char* kJournalPath = "Software\\Korvata_ODD\\QKM4806UP\\Change";

struct JournalEntry {
  std::string key;  // entry key name
  std::string path;
  std::string name;
  uint32_t type = 0;
  std::string text;     // type 1
  uint32_t number = 0;  // types 3 and 4
  bool operator==(const JournalEntry&) const = default;
};

// The complete, well-formed entries of the journal, in name order.
std::vector<JournalEntry> ReadJournal(const sim::SimRegistryStore& store);
// The names of all entry keys, complete or not.
std::vector<std::string> JournalKeys(const sim::SimRegistryStore& store);
// Writes an entry as the program would.
void WriteEntry(sim::SimRegistryStore& store, const JournalEntry& entry);

// REG_SZ data cut after its first zero: the text as every reader sees it.
sim::RegistrySnapshot TextsNormalized(sim::RegistrySnapshot snapshot);
// The values as a restore leaves them: texts normalized, binary values cut to their first byte
// (a byte flag goes back as that byte alone).
sim::RegistrySnapshot RestoredForm(sim::RegistrySnapshot snapshot);
// True when `current` is `original` as a restore leaves it: the same text, or for a byte flag
// the single first byte as REG_BINARY.
bool RestoredEquivalent(const sim::RegistryValue& current, const sim::RegistryValue& original);
// Whether a journal entry holds `original` as its old value.
bool EntryHolds(const JournalEntry& entry, const sim::RegistryValue& original);

// Checks that every system value under HKEY_LOCAL_MACHINE that differs from `original` is
// recorded in a complete journal entry with its original value, that no key came or went, and
// that changeCount matches the entries left, all of them complete.
void ExpectNothingLost(const sim::SimRegistryStore& store, const sim::RegistrySnapshot& original,
                       int changeCount);

}  // namespace fwu::test
