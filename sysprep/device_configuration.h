// The device configuration changes made before a firmware update (autorun, DMA use and transfer
// timing modes of the disc drives and IDE channels), each recorded in the change journal before
// it is made, with the operations that put the journalled values back and restart Windows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/registry_store.h"
#include "platform/restart.h"
#include "sysprep/change_journal.h"
#include "sysprep/registry_key.h"

namespace fwu {

class DeviceConfiguration {
 public:
  DeviceConfiguration(RegistryStore& registry, Restart& restart, bool isNtFamily,
                      std::string applicationName);

  // Walks the family's change tables. Check mode (apply other than 1) only reads; apply mode
  // journals each value that needs a change and then changes it. Returns 1 when at least one
  // value met its condition for a change, else 0.
  int PrepareDeviceConfiguration(uint8_t apply);
  // Writes the journalled old values back and removes each entry that was put back; changeCount
  // drops once per removed entry (sysprep/journal_restore.h).
  void RestoreDeviceConfiguration();
  // Enables the shutdown privilege on the NT family, then requests the restart; nothing is
  // reported when either fails (sysprep/restart_system.h).
  void RestartSystem();

  bool IsNtFamily() const { return isNtFamily_; }
  const std::string& ApplicationName() const { return applicationName_; }
  // The number of outstanding journal entries ("Changed").
  int ChangeCount() const { return changeCount_; }
  // Kept in 0..kMaxJournalEntries, where raising and lowering it cannot overflow.
  void SetChangeCount(int count) { changeCount_ = std::clamp(count, 0, kMaxJournalEntries); }
  // "Changed" as the roads take it (ChangeJournal::ReadOutstandingCount).
  int ReadOutstandingCount() { return journal_.ReadOutstandingCount(); }
  // The entries the journal holds, or none when it cannot be read to its end.
  std::optional<int> CountJournalEntries() const { return journal_.CountEntries(); }

  // "Software\Korvata_ODD\<application name>\Change", under HKEY_CURRENT_USER.
  std::string JournalKeyPath() const { return journal_.KeyPath(); }
  // The key name of entry `number`: "%3d".
  static std::string EntryName(int number) { return ChangeJournal::EntryName(number); }

 private:
  void ChangeNineXFlags();
  void ChangeDriverParameters();
  void ChangeChannelTimings();
  void ChangeTimingRules(RegistryKey& key, const std::string& path);
  void ChangeCdromAutorun();

  void ClearByteFlag(RegistryKey& key, const std::string& path, const char* name);
  // Journals a change and counts it; false when the entry could not be written completely, in
  // which case the system value must stay as it is.
  bool RecordChange(const std::string& path, const char* name, uint32_t type, uint32_t oldNumber,
                    const std::string& oldText = std::string());

  RegistryStore& registry_;
  Restart& restart_;
  bool isNtFamily_;
  std::string applicationName_;
  ChangeJournal journal_;
  int changeCount_ = 0;

  // State of one preparation run.
  bool apply_ = false;
  int needed_ = 0;
};

}  // namespace fwu
