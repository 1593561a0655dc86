#include "sysprep/registry_key.h"

#include <cstring>

#include "sysprep/little_endian.h"

namespace fwu {

namespace {
constexpr uint32_t kDeleteTreeNameCapacity = 256;
}

int32_t RegistryKey::CloseKey() {
  if (handle_ == kNullHandle) return 0;
  const int32_t status = store_.RegCloseKey(handle_);
  handle_ = kNullHandle;
  return status;
}

int32_t RegistryKey::OpenKey(Handle parent, const char* path, uint32_t access) {
  Handle opened = kNullHandle;
  const int32_t status = store_.RegOpenKeyEx(parent, path, access, opened);
  if (status != 0) return status;
  const int32_t closed = CloseKey();
  handle_ = opened;
  return closed;
}

int32_t RegistryKey::CreateKey(Handle parent, const char* path, const char* keyClass,
                               uint32_t options, uint32_t access, std::nullptr_t,
                               uint32_t* disposition) {
  Handle created = kNullHandle;
  uint32_t outcome = 0;
  const int32_t status =
      store_.RegCreateKeyEx(parent, path, keyClass, options, access, created, &outcome);
  if (status != 0) return status;
  if (disposition != nullptr) *disposition = outcome;
  const int32_t closed = CloseKey();
  handle_ = created;
  return closed;
}

int32_t RegistryKey::ReadDword(uint32_t& destination, const char* name) {
  // A value shorter than 4 bytes replaces only the low bytes it stores.
  uint8_t data[4];
  StoreLittleEndian32(destination, data);
  uint32_t type = 0;
  uint32_t size = sizeof data;
  const int32_t status = store_.RegQueryValueEx(handle_, name, &type, data, &size);
  destination = LoadLittleEndian32(data);
  return status;
}

int32_t RegistryKey::ReadString(char* buffer, const char* name, uint32_t& size) {
  uint32_t type = 0;
  return store_.RegQueryValueEx(handle_, name, &type, reinterpret_cast<uint8_t*>(buffer), &size);
}

int32_t RegistryKey::WriteDword(uint32_t value, const char* name) {
  uint8_t data[4];
  StoreLittleEndian32(value, data);
  return store_.RegSetValueEx(handle_, name, win::kRegDword, data, sizeof data);
}

int32_t RegistryKey::WriteString(const char* text, const char* name) {
  const auto length = static_cast<uint32_t>(std::strlen(text));
  return store_.RegSetValueEx(handle_, name, win::kRegSz, reinterpret_cast<const uint8_t*>(text),
                              length + 1);
}

int32_t RegistryKey::DeleteChild(const char* name) {
  return store_.RegDeleteKey(handle_, name);
}

bool RegistryKey::IsEmpty() {
  uint32_t subKeys = 0;
  uint32_t values = 0;
  return store_.RegQueryInfoKey(handle_, subKeys, values) == 0 && subKeys == 0 && values == 0;
}

int32_t RegistryKey::RemoveValue(const char* name) {
  return store_.RegDeleteValue(handle_, name);
}

int32_t RegistryKey::DeleteTree(const char* name) {
  RegistryKey child(store_);
  int32_t status = child.OpenKey(handle_, name, win::kKeyAllAccess);
  if (status != 0) return status;
  char subkey[kDeleteTreeNameCapacity];
  for (;;) {
    uint32_t length = kDeleteTreeNameCapacity;
    // Always index 0: each deletion moves the next subkey into that place.
    if (child.store_.RegEnumKeyEx(child.handle_, 0, subkey, length) != 0) break;
    status = child.DeleteTree(subkey);
    if (status != 0) return status;
  }
  child.CloseKey();
  return DeleteChild(name);
}

}  // namespace fwu
