#include "platform/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace fwu {
namespace {

TEST(NumberText, HexTextAsPrintfUpperCaseWithZerosInFront) {
  struct Case {
    uint32_t value;
    int digits;
    const char* text;
  };
  const Case cases[] = {
      {0, 1, "0"},
      {0, 2, "00"},
      {0x0A, 2, "0A"},
      {0xC4, 2, "C4"},
      {0x1FF, 2, "1FF"},
      {0xABCDEF, 1, "ABCDEF"},
      {0xFFFFFFFF, 1, "FFFFFFFF"},
      {0x12, 8, "00000012"},
  };
  for (const Case& c : cases) EXPECT_EQ(HexText(c.value, c.digits), c.text) << c.text;
}

TEST(NumberText, DecimalTextAsPrintfRightAlignedWithSpaces) {
  struct Case {
    int32_t value;
    int width;
    const char* text;
  };
  const Case cases[] = {
      {1, 3, "  1"},
      {42, 3, " 42"},
      {999, 3, "999"},
      {1000, 3, "1000"},
      {0, 0, "0"},
      {-1, 3, " -1"},
      {-100, 3, "-100"},
      {2147483647, 0, "2147483647"},
      {std::numeric_limits<int32_t>::min(), 0, "-2147483648"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecimalText(c.value, c.width), c.text) << c.text;
}

}  // namespace
}  // namespace fwu
