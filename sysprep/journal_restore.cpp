// Writing the journalled old values back and removing the entries put back.
#include "sysprep/journal_restore.h"

#include "sysprep/change_tables.h"
#include "sysprep/registry_key.h"
#include "sysprep/registry_values.h"
#include "sysprep/subkey_visit.h"

namespace fwu {

namespace {

constexpr uint32_t kSystemValueCapacity = 512;

constexpr int32_t kSuccess = 0;

enum class RestoreResult { Restored, Kept, WrittenBackKept };

RestoreResult RestoreEntry(RegistryStore& registry, bool isNtFamily, RegistryKey& journal,
                           const char* entryName) {
  RegistryKey entry(registry);
  if (entry.OpenKey(journal.GetHandle(), entryName, win::kKeyAllAccess) != kSuccess) {
    return RestoreResult::Kept;
  }
  const std::optional<RecordedChange> change = ChangeJournal::ReadEntry(entry);
  if (!change) return RestoreResult::Kept;
  const char* name = change->valueName.c_str();
  // The journal is the user's to write; only what this program's changes can produce goes back
  // under HKEY_LOCAL_MACHINE.
  if (!IsProducibleChange(isNtFamily, change->keyPath, change->valueName, change->type)) {
    return RestoreResult::Kept;
  }

  RegistryKey system(registry);
  if (system.OpenKey(win::kHkeyLocalMachine, change->keyPath.c_str(), win::kKeyAllAccess) !=
      kSuccess) {
    return RestoreResult::Kept;
  }
  // The recorded value must still exist.
  char current[kSystemValueCapacity];
  uint32_t size = kSystemValueCapacity;
  if (system.ReadString(current, name, size) != kSuccess) return RestoreResult::Kept;
  int32_t written = 0;
  if (change->type == kJournalText) {
    written = WriteFixedText(system, name, change->oldText, kEntryTextCapacity);
  } else if (change->type == kJournalByteFlag) {
    written = WriteByteFlag(system, name, static_cast<uint8_t>(change->oldNumber));
  } else {
    written = system.WriteDword(change->oldNumber, name);
  }
  if (written != kSuccess) return RestoreResult::Kept;
  system.CloseKey();
  entry.CloseKey();
  if (journal.DeleteChild(entryName) != kSuccess) return RestoreResult::WrittenBackKept;
  return RestoreResult::Restored;
}

}  // namespace

int RestoreJournal(RegistryStore& registry, const ChangeJournal& journal, bool isNtFamily,
                   int changeCount) {
  int count = changeCount;
  RegistryKey journalKey(registry);
  if (journalKey.OpenKey(win::kHkeyCurrentUser, journal.KeyPath().c_str(), win::kKeyRead) !=
      kSuccess) {
    return count;
  }
  uint32_t index = 0;
  for (;;) {
    char name[kVisitNameCapacity];
    uint32_t length = kVisitNameCapacity;
    if (registry.RegEnumKeyEx(journalKey.GetHandle(), index, name, length) != kSuccess) break;
    if (RestoreEntry(registry, isNtFamily, journalKey, name) == RestoreResult::Restored) {
      --count;  // the next entry has moved into this index
    } else {
      ++index;
    }
  }
  return count;
}

}  // namespace fwu
