// The application profile in the current user's registry: HKEY_CURRENT_USER\Software\<registry
// key>\<profile name>, with sections as subkeys ("" is the application key itself). Every read
// and write creates the key chain when it is missing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry_store.h"
#include "sysprep/registry_key.h"

namespace fwu {

inline constexpr const char* kProfileRegistryKey = "Korvata_ODD";
inline constexpr const char* kChangedValue = "Changed";
inline constexpr const char* kJournalSection = "Change";
// The status of a profile read whose value has the wrong type or size (ERROR_INVALID_DATA).
inline constexpr int32_t kProfileValueDamaged = 13;

class ApplicationProfile {
 public:
  ApplicationProfile(RegistryStore& store, std::string profileName,
                     std::string registryKey = kProfileRegistryKey);

  // "Software\<registry key>\<profile name>", relative to HKEY_CURRENT_USER.
  std::string ApplicationKeyPath() const;
  std::string SectionPath(const std::string& section) const;

  // Opens the section's key, creating it and the keys above it when missing, with
  // KEY_ALL_ACCESS. disposition tells whether the section key itself was created.
  int32_t OpenSection(const std::string& section, RegistryKey& key,
                      uint32_t* disposition = nullptr);

  // Reads a REG_DWORD of 4 bytes. 2 when it is absent, kProfileValueDamaged when it has another
  // type or size; value is changed only on success.
  int32_t ReadInt(const std::string& section, const char* entry, uint32_t& value);
  // The value, or defaultValue when it cannot be read (absent or damaged).
  uint32_t GetProfileInt(const std::string& section, const char* entry, uint32_t defaultValue);
  int32_t WriteProfileInt(const std::string& section, const char* entry, uint32_t value);
  int32_t WriteProfileString(const std::string& section, const char* entry,
                             const std::string& value);
  // Deletes a section key that has no subkeys of its own.
  int32_t DeleteSection(const std::string& section);

  // "Changed": the number of outstanding journal entries, 0 when absent.
  uint32_t ReadChanged() { return GetProfileInt("", kChangedValue, 0); }
  int32_t WriteChanged(uint32_t count) { return WriteProfileInt("", kChangedValue, count); }

 private:
  RegistryStore& store_;
  std::string profileName_;
  std::string registryKey_;
};

}  // namespace fwu
