// Owner of at most one open registry key. Every operation returns the registry status code
// unchanged (0 = success); nothing throws and nothing is shown to the user.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/registry_store.h"

namespace fwu {

class RegistryKey {
 public:
  explicit RegistryKey(RegistryStore& store) : store_(store) {}
  ~RegistryKey() { CloseKey(); }

  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // RegCloseKey when a handle is held; 0 when nothing was held. The handle becomes null.
  int32_t CloseKey();
  // On success the held key is closed and the new one held; the result is then the status of
  // that close. On failure the held key stays as it was.
  int32_t OpenKey(Handle parent, const char* path, uint32_t access);
  // Creates the key or opens it when it exists; the same replacement rule as OpenKey. The store
  // applies the parent's default security, the only one the program asks for.
  int32_t CreateKey(Handle parent, const char* path, const char* keyClass = nullptr,
                    uint32_t options = win::kRegOptionNonVolatile,
                    uint32_t access = win::kKeyAllAccess, std::nullptr_t security = nullptr,
                    uint32_t* disposition = nullptr);

  // Reads at most 4 bytes, whatever the stored type; a shorter value fills only its bytes.
  int32_t ReadDword(uint32_t& destination, const char* name);
  // size: in the capacity of buffer in bytes, out the bytes stored. The stored type is ignored.
  int32_t ReadString(char* buffer, const char* name, uint32_t& size);
  int32_t WriteDword(uint32_t value, const char* name);
  // REG_SZ with the terminating zero.
  int32_t WriteString(const char* text, const char* name);
  int32_t DeleteChild(const char* name);
  // True when the held key has neither subkeys nor values (false when that cannot be told).
  bool IsEmpty();
  int32_t RemoveValue(const char* name);
  // Deletes a direct subkey with everything below it, deepest keys first. Returns the status of
  // the first failure, which leaves what is not yet deleted in place, or of the final deletion.
  int32_t DeleteTree(const char* name);

  Handle GetHandle() const { return handle_; }
  RegistryStore& Store() const { return store_; }

 private:
  RegistryStore& store_;
  Handle handle_ = kNullHandle;
};

}  // namespace fwu
