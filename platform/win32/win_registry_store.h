// RegistryStore over the advapi32 A functions; the status codes come back unchanged.
#pragma once

#include "platform/registry_store.h"

namespace fwu::win32 {

class WinRegistryStore : public RegistryStore {
 public:
  int32_t RegOpenKeyEx(Handle parent, const char* subKey, uint32_t access, Handle& result) override;
  int32_t RegCreateKeyEx(Handle parent, const char* subKey, const char* keyClass, uint32_t options,
                         uint32_t access, Handle& result, uint32_t* disposition) override;
  int32_t RegQueryValueEx(Handle key, const char* valueName, uint32_t* type, uint8_t* data,
                          uint32_t* size) override;
  int32_t RegSetValueEx(Handle key, const char* valueName, uint32_t type, const uint8_t* data,
                        uint32_t size) override;
  int32_t RegEnumKeyEx(Handle key, uint32_t index, char* name, uint32_t& nameLength) override;
  int32_t RegQueryInfoKey(Handle key, uint32_t& subKeyCount, uint32_t& valueCount) override;
  int32_t RegDeleteKey(Handle key, const char* subKey) override;
  int32_t RegDeleteValue(Handle key, const char* valueName) override;
  int32_t RegCloseKey(Handle key) override;
};

}  // namespace fwu::win32
