// A number of the boundary drive's files: decimal or hexadecimal digits only, no sign, no blank,
// at most `max`; none for anything else (an overflow included).
#pragma once

#include <cctype>
#include <cstdint>
#include <optional>
#include <string_view>

namespace fwu::boundary {

inline std::optional<uint64_t> TextNumber(std::string_view text, int base, uint64_t max) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    int digit = -1;
    if (std::isdigit(static_cast<unsigned char>(c)))
      digit = c - '0';
    else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
      digit = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    if (digit < 0) return std::nullopt;
    const auto d = static_cast<uint64_t>(digit);
    if (d > max || value > (max - d) / static_cast<uint64_t>(base)) return std::nullopt;
    value = value * static_cast<uint64_t>(base) + d;
  }
  return value;
}

}  // namespace fwu::boundary
