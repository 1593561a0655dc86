// The advapi32 registry functions, with their Windows status codes (0 = ERROR_SUCCESS).
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace fwu {

namespace win {
inline constexpr Handle kHkeyCurrentUser = 0x80000001;
inline constexpr Handle kHkeyLocalMachine = 0x80000002;
inline constexpr Handle kHkeyDynData = 0x80000006;

inline constexpr uint32_t kKeyRead = 0x20019;
inline constexpr uint32_t kKeyAllAccess = 0xF003F;

inline constexpr uint32_t kRegOptionNonVolatile = 0;
inline constexpr uint32_t kRegCreatedNewKey = 1;
inline constexpr uint32_t kRegOpenedExistingKey = 2;

inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
}  // namespace win

class RegistryStore {
 public:
  virtual ~RegistryStore() = default;

  virtual int32_t RegOpenKeyEx(Handle parent, const char* subKey, uint32_t access,
                               Handle& result) = 0;
  // disposition may be null.
  virtual int32_t RegCreateKeyEx(Handle parent, const char* subKey, const char* keyClass,
                                 uint32_t options, uint32_t access, Handle& result,
                                 uint32_t* disposition) = 0;
  // type and data may be null; size is in/out in bytes (required size on ERROR_MORE_DATA).
  virtual int32_t RegQueryValueEx(Handle key, const char* valueName, uint32_t* type, uint8_t* data,
                                  uint32_t* size) = 0;
  virtual int32_t RegSetValueEx(Handle key, const char* valueName, uint32_t type,
                                const uint8_t* data, uint32_t size) = 0;
  // nameLength is in/out in characters, without the terminating zero on return.
  virtual int32_t RegEnumKeyEx(Handle key, uint32_t index, char* name, uint32_t& nameLength) = 0;
  // RegQueryInfoKeyA for the numbers of the key's direct subkeys and of its values only.
  virtual int32_t RegQueryInfoKey(Handle key, uint32_t& subKeyCount, uint32_t& valueCount) = 0;
  virtual int32_t RegDeleteKey(Handle key, const char* subKey) = 0;
  virtual int32_t RegDeleteValue(Handle key, const char* valueName) = 0;
  virtual int32_t RegCloseKey(Handle key) = 0;
};

}  // namespace fwu
