// The change journal: one entry per changed system value, in the subkey "Change" of the
// application key in the current user's registry. The configuration changes write an entry
// before they change its value; the restore reads the entries back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/registry_store.h"
#include "sysprep/application_profile.h"
#include "sysprep/registry_key.h"

namespace fwu {

// Names of the four values of one journal entry.
inline constexpr const char* kEntryKeyPathValue = "SubKey_Name";
inline constexpr const char* kEntryValueNameValue = "Value_Name";
inline constexpr const char* kEntryTypeValue = "Value_Type";
inline constexpr const char* kEntryOldValue = "Value";

// Entry numbers run from 1 to kMaxJournalEntries, and every count of outstanding entries lies in
// 0..kMaxJournalEntries. A machine's preparation makes about a dozen entries, so the range leaves
// room for many partial restores and preparations again; it keeps the "%3d" names to four
// digits; and it lies so far from int's limits that neither the numbering (which looks a bounded
// distance past the highest entry) nor a count raised once per entry or lowered once per restored
// entry can overflow. A stored "Changed" outside it is damaged; a new entry past it is refused,
// which leaves its value unchanged. (From 1000 on, name order no longer follows the numbers;
// each entry still restores its own value.)
inline constexpr int kMaxJournalEntries = 9999;

// Working buffers of the restore; an entry must fit them to be restorable.
inline constexpr uint32_t kEntryKeyPathCapacity = 128;
inline constexpr uint32_t kEntryValueNameCapacity = 512;
inline constexpr uint32_t kEntryTextCapacity = 128;

// One entry as it is read back.
struct RecordedChange {
  std::string keyPath;  // under HKEY_LOCAL_MACHINE
  std::string valueName;
  uint32_t type = 0;       // kJournalText, kJournalByteFlag or kJournalNumber
  std::string oldText;     // kJournalText
  uint32_t oldNumber = 0;  // the others; at most 0xFF for a byte flag
};

class ChangeJournal {
 public:
  ChangeJournal(RegistryStore& registry, const std::string& applicationName);

  // "Software\Korvata_ODD\<application name>\Change", under HKEY_CURRENT_USER.
  std::string KeyPath() const;
  // The key name of entry `number`: "%3d".
  static std::string EntryName(int number);

  // Numbers the entries written from now on after both `changeCount` and the highest entry
  // still in the journal.
  void StartNumbering(int changeCount);
  // The number of entries in the journal that hold an old value (subkeys named by an entry
  // number of the range, with a "Value"): 0 when there is no journal, none when it cannot be
  // read to its end. An entry without its "Value" holds nothing to put back: it is what a run
  // cut off while writing it leaves, and its change was never made.
  std::optional<int> CountEntries() const;
  // The outstanding entries as the roads take them: "Changed" as stored, raised to the number of
  // entries in the journal when that is higher (a run cut off between an entry and the count).
  // A stored count that is damaged (not a REG_DWORD of 4 bytes, or beyond kMaxJournalEntries)
  // counts for nothing, so the journal's entries decide: nothing journalled is passed over.
  // Reading "Changed" creates the application key chain, as every profile read does.
  int ReadOutstandingCount();
  // Writes a complete entry under the next free number; false (with nothing left behind, as far
  // as the registry lets it be removed) when any of its writes fails or it would not fit the
  // restore's buffers. The system value may be changed only after a true result.
  bool Record(const std::string& path, const char* name, uint32_t type, uint32_t oldNumber,
              const std::string& oldText);

  // The four values of an open entry key; nothing when one is missing, of another type or size,
  // too long for the restore's buffers, or of a type no change produces.
  static std::optional<RecordedChange> ReadEntry(RegistryKey& entry);

 private:
  RegistryStore& registry_;
  ApplicationProfile profile_;
  int nextEntry_ = 1;
};

}  // namespace fwu
