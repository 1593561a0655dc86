// Numbers in the forms the program's texts show them, made without the C library's formatted
// output (whose static form in the Windows program needs a newer processor than the targets').
#pragma once

#include <cstdint>
#include <string>

namespace fwu {

// `value` in upper-case hexadecimal with at least `digits` digits, zeros in front: "%0*X".
inline std::string HexText(uint32_t value, int digits = 1) {
  char text[8];
  int count = 0;
  do {
    text[count++] = "0123456789ABCDEF"[value % 16];
    value /= 16;
  } while (value != 0);
  std::string result(digits > count ? digits - count : 0, '0');
  while (count > 0) result += text[--count];
  return result;
}

// `value` in decimal, right-aligned with spaces to at least `width` characters: "%*d".
inline std::string DecimalText(int32_t value, int width = 0) {
  char text[11];
  int count = 0;
  // The magnitude as unsigned, so that the most negative value has one too.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    text[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) text[count++] = '-';
  std::string result(width > count ? width - count : 0, ' ');
  while (count > 0) result += text[--count];
  return result;
}

}  // namespace fwu
