// The device configuration changes made before a firmware update (autorun, DMA use and transfer
// timing modes of the disc drives and IDE channels), their journal in the current user's
// registry, the restore of the journalled values, and the restart of Windows.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry_store.h"
#include "platform/restart.h"
#include "sysprep/application_profile.h"
#include "sysprep/registry_key.h"

namespace fwu {

// Names of the four values of one journal entry.
inline constexpr const char* kEntryKeyPathValue = "SubKey_Name";
inline constexpr const char* kEntryValueNameValue = "Value_Name";
inline constexpr const char* kEntryTypeValue = "Value_Type";
inline constexpr const char* kEntryOldValue = "Value";

// Working buffers of the restore; an entry must fit them to be restorable.
inline constexpr uint32_t kEntryKeyPathCapacity = 128;
inline constexpr uint32_t kEntryValueNameCapacity = 512;
inline constexpr uint32_t kEntryTextCapacity = 128;

class DeviceConfiguration {
 public:
  DeviceConfiguration(RegistryStore& registry, Restart& restart, bool isNtFamily,
                      std::string applicationName);

  // Walks the family's change tables. Check mode (apply other than 1) only reads; apply mode
  // journals each value that needs a change and then changes it. Returns 1 when at least one
  // value met its condition for a change, else 0.
  int PrepareDeviceConfiguration(uint8_t apply);
  // Writes the journalled old values back and removes each entry that was put back; changeCount
  // drops once per removed entry.
  void RestoreDeviceConfiguration();
  // Enables the shutdown privilege on the NT family, then requests the restart; nothing is
  // reported when either fails.
  void RestartSystem();

  bool IsNtFamily() const { return isNtFamily_; }
  const std::string& ApplicationName() const { return applicationName_; }
  // The number of outstanding journal entries ("Changed").
  int ChangeCount() const { return changeCount_; }
  void SetChangeCount(int count) { changeCount_ = count; }

  // "Software\Korvata_ODD\<application name>\Change", under HKEY_CURRENT_USER.
  std::string JournalKeyPath() const;
  // The key name of entry `number`: "%3d".
  static std::string EntryName(int number);

 private:
  void ChangeNineXFlags();
  void ChangeDriverParameters();
  void ChangeChannelTimings();
  void ChangeTimingRules(RegistryKey& key, const std::string& path);
  void ChangeCdromAutorun();

  void ClearByteFlag(RegistryKey& key, const std::string& path, const char* name);
  // Writes a complete entry; false (with nothing left behind, as far as the registry lets it be
  // removed) when any of its writes fails or it would not fit the restore's buffers. The system
  // value may be changed only after a true result.
  bool RecordChange(const std::string& path, const char* name, uint32_t type, uint32_t oldNumber,
                    const std::string& oldText = std::string());
  int FirstFreeEntryNumber();

  enum class RestoreResult { Restored, Kept, WrittenBackKept };
  RestoreResult RestoreEntry(RegistryKey& journal, const char* entryName);

  RegistryStore& registry_;
  Restart& restart_;
  bool isNtFamily_;
  std::string applicationName_;
  ApplicationProfile profile_;
  int changeCount_ = 0;

  // State of one preparation run.
  bool apply_ = false;
  int needed_ = 0;
  int nextEntry_ = 1;
};

}  // namespace fwu
