#include "platform/win32/win_registry_store.h"

#include "platform/win32/handle_cast.h"
#include "platform/win32/windows_api.h"

namespace fwu::win32 {

static_assert(win::kKeyRead == KEY_READ && win::kKeyAllAccess == KEY_ALL_ACCESS);
static_assert(win::kRegSz == REG_SZ && win::kRegBinary == REG_BINARY &&
              win::kRegDword == REG_DWORD);
static_assert(win::kRegCreatedNewKey == REG_CREATED_NEW_KEY &&
              win::kRegOpenedExistingKey == REG_OPENED_EXISTING_KEY);

int32_t WinRegistryStore::RegOpenKeyEx(Handle parent, const char* subKey, uint32_t access,
                                       Handle& result) {
  HKEY key = nullptr;
  LONG status = ::RegOpenKeyExA(ToKey(parent), subKey, 0, access, &key);
  if (status == ERROR_SUCCESS) result = FromHandle(key);
  return status;
}

int32_t WinRegistryStore::RegCreateKeyEx(Handle parent, const char* subKey, const char* keyClass,
                                         uint32_t options, uint32_t access, Handle& result,
                                         uint32_t* disposition) {
  HKEY key = nullptr;
  DWORD created = 0;
  // The class parameter is not const in the A declaration; the function only reads it.
  LONG status = ::RegCreateKeyExA(ToKey(parent), subKey, 0, const_cast<char*>(keyClass), options,
                                  access, nullptr, &key, &created);
  if (status == ERROR_SUCCESS) {
    result = FromHandle(key);
    if (disposition != nullptr) *disposition = created;
  }
  return status;
}

int32_t WinRegistryStore::RegQueryValueEx(Handle key, const char* valueName, uint32_t* type,
                                          uint8_t* data, uint32_t* size) {
  DWORD storedType = 0;
  DWORD length = size != nullptr ? *size : 0;
  LONG status = ::RegQueryValueExA(ToKey(key), valueName, nullptr, &storedType, data,
                                   size != nullptr ? &length : nullptr);
  if (type != nullptr) *type = storedType;
  if (size != nullptr) *size = length;
  return status;
}

int32_t WinRegistryStore::RegSetValueEx(Handle key, const char* valueName, uint32_t type,
                                        const uint8_t* data, uint32_t size) {
  return ::RegSetValueExA(ToKey(key), valueName, 0, type, data, size);
}

int32_t WinRegistryStore::RegEnumKeyEx(Handle key, uint32_t index, char* name,
                                       uint32_t& nameLength) {
  DWORD length = nameLength;
  FILETIME lastWrite{};
  LONG status =
      ::RegEnumKeyExA(ToKey(key), index, name, &length, nullptr, nullptr, nullptr, &lastWrite);
  nameLength = length;
  return status;
}

int32_t WinRegistryStore::RegQueryInfoKey(Handle key, uint32_t& subKeyCount, uint32_t& valueCount) {
  DWORD subKeys = 0;
  DWORD values = 0;
  const LONG status = ::RegQueryInfoKeyA(ToKey(key), nullptr, nullptr, nullptr, &subKeys, nullptr,
                                         nullptr, &values, nullptr, nullptr, nullptr, nullptr);
  subKeyCount = subKeys;
  valueCount = values;
  return status;
}

int32_t WinRegistryStore::RegDeleteKey(Handle key, const char* subKey) {
  return ::RegDeleteKeyA(ToKey(key), subKey);
}

int32_t WinRegistryStore::RegDeleteValue(Handle key, const char* valueName) {
  return ::RegDeleteValueA(ToKey(key), valueName);
}

int32_t WinRegistryStore::RegCloseKey(Handle key) {
  return ::RegCloseKey(ToKey(key));
}

}  // namespace fwu::win32
