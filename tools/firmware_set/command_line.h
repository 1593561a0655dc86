// Small helpers shared by the firmware tools' command lines.
#pragma once

#include <cstdint>
#include <string>

namespace fwu::tools {

// A decimal or 0x-prefixed hexadecimal unsigned 64-bit number; false on anything else.
inline bool ParseSeed(const std::string& text, uint64_t& value) {
  if (text.empty()) return false;
  int base = 10;
  size_t i = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  }
  uint64_t result = 0;
  for (; i < text.size(); ++i) {
    const char ch = text[i];
    int digit = -1;
    if (ch >= '0' && ch <= '9') digit = ch - '0';
    if (base == 16 && ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
    if (base == 16 && ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
    if (digit < 0) return false;
    const auto b = static_cast<uint64_t>(base);
    if (result > (UINT64_MAX - static_cast<uint64_t>(digit)) / b) return false;
    result = result * b + static_cast<uint64_t>(digit);
  }
  value = result;
  return true;
}

}  // namespace fwu::tools
