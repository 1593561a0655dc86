// Texts read into fixed buffers, texts of a fixed data length and one-byte flags.
#include "sysprep/registry_values.h"

#include <cstring>
#include <vector>

namespace fwu {

std::string TextOf(const char* buffer, uint32_t size) {
  const void* zero = std::memchr(buffer, 0, size);
  return std::string(buffer, zero != nullptr ? static_cast<const char*>(zero) : buffer + size);
}

int32_t WriteFixedText(RegistryKey& key, const char* name, const std::string& text,
                       uint32_t length) {
  if (!Fits(text, length)) return static_cast<int32_t>(win::kErrorInvalidParameter);
  std::vector<uint8_t> data(length, 0);
  std::memcpy(data.data(), text.data(), text.size());
  return key.Store().RegSetValueEx(key.GetHandle(), name, win::kRegSz, data.data(), length);
}

int32_t WriteByteFlag(RegistryKey& key, const char* name, uint8_t flag) {
  return key.Store().RegSetValueEx(key.GetHandle(), name, win::kRegBinary, &flag, 1);
}

}  // namespace fwu
