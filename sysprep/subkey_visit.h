// Visiting the subkeys of a registry key by index, as the configuration changes and the
// numbering of the change journal do.
#pragma once

#include <cstdint>

#include "platform/registry_store.h"
#include "sysprep/registry_key.h"

namespace fwu {

inline constexpr uint32_t kVisitNameCapacity = 512;

// Calls `visit(parent, name)` for each subkey of an open key, from index 0 until the first
// failed enumeration.
template <typename Visitor>
void VisitOpenKey(RegistryKey& key, Visitor&& visit) {
  for (uint32_t index = 0;; ++index) {
    char name[kVisitNameCapacity];
    uint32_t length = kVisitNameCapacity;
    if (key.Store().RegEnumKeyEx(key.GetHandle(), index, name, length) != 0) return;
    visit(key, name);
  }
}

// The same for a key opened here for reading; a key that cannot be opened has no subkeys.
template <typename Visitor>
void VisitSubkeys(RegistryStore& store, Handle root, const char* path, Visitor&& visit) {
  RegistryKey key(store);
  if (key.OpenKey(root, path, win::kKeyRead) != 0) return;
  VisitOpenKey(key, visit);
}

}  // namespace fwu
