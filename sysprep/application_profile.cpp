#include "sysprep/application_profile.h"

#include <utility>

#include "sysprep/little_endian.h"

namespace fwu {

ApplicationProfile::ApplicationProfile(RegistryStore& store, std::string profileName,
                                       std::string registryKey)
    : store_(store), profileName_(std::move(profileName)), registryKey_(std::move(registryKey)) {}

std::string ApplicationProfile::ApplicationKeyPath() const {
  return "Software\\" + registryKey_ + "\\" + profileName_;
}

std::string ApplicationProfile::SectionPath(const std::string& section) const {
  return section.empty() ? ApplicationKeyPath() : ApplicationKeyPath() + "\\" + section;
}

int32_t ApplicationProfile::OpenSection(const std::string& section, RegistryKey& key,
                                        uint32_t* disposition) {
  return key.CreateKey(win::kHkeyCurrentUser, SectionPath(section).c_str(), nullptr,
                       win::kRegOptionNonVolatile, win::kKeyAllAccess, nullptr, disposition);
}

int32_t ApplicationProfile::ReadInt(const std::string& section, const char* entry,
                                    uint32_t& value) {
  RegistryKey key(store_);
  int32_t status = OpenSection(section, key);
  if (status != 0) return status;
  uint32_t type = 0;
  uint8_t data[4] = {};
  uint32_t size = sizeof data;
  status = store_.RegQueryValueEx(key.GetHandle(), entry, &type, data, &size);
  if (status == static_cast<int32_t>(win::kErrorMoreData)) return kProfileValueDamaged;
  if (status != 0) return status;
  if (type != win::kRegDword || size != sizeof data) return kProfileValueDamaged;
  value = LoadLittleEndian32(data);
  return 0;
}

uint32_t ApplicationProfile::GetProfileInt(const std::string& section, const char* entry,
                                           uint32_t defaultValue) {
  uint32_t value = defaultValue;
  return ReadInt(section, entry, value) == 0 ? value : defaultValue;
}

int32_t ApplicationProfile::WriteProfileInt(const std::string& section, const char* entry,
                                            uint32_t value) {
  RegistryKey key(store_);
  const int32_t status = OpenSection(section, key);
  return status != 0 ? status : key.WriteDword(value, entry);
}

int32_t ApplicationProfile::WriteProfileString(const std::string& section, const char* entry,
                                               const std::string& value) {
  RegistryKey key(store_);
  const int32_t status = OpenSection(section, key);
  return status != 0 ? status : key.WriteString(value.c_str(), entry);
}

int32_t ApplicationProfile::DeleteSection(const std::string& section) {
  if (section.empty()) return static_cast<int32_t>(win::kErrorInvalidParameter);
  return store_.RegDeleteKey(win::kHkeyCurrentUser, SectionPath(section).c_str());
}

}  // namespace fwu
