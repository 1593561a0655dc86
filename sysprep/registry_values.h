// The value forms that the configuration changes, the change journal and the restore share:
// texts read into fixed buffers, texts stored with a fixed data length, one-byte flags.
#pragma once

#include <cstdint>
#include <string>

#include "sysprep/registry_key.h"

namespace fwu {

// The text of a value read into a buffer: the bytes up to the first zero within `size`.
std::string TextOf(const char* buffer, uint32_t size);

// A text fits a buffer of `capacity` bytes when it and its terminating zero do.
inline bool Fits(const std::string& text, uint32_t capacity) {
  return text.size() < capacity;
}

// REG_SZ of exactly `length` bytes: the text, its terminating zero and zero filler.
// ERROR_INVALID_PARAMETER, with nothing written, when the text does not fit.
int32_t WriteFixedText(RegistryKey& key, const char* name, const std::string& text,
                       uint32_t length);

// REG_BINARY of length 1.
int32_t WriteByteFlag(RegistryKey& key, const char* name, uint8_t flag);

}  // namespace fwu
