#include "drive/request_block.h"

namespace fwu {

uint8_t* RequestData(RequestBlock& block) {
  const auto start = reinterpret_cast<uintptr_t>(block.dataArea);
  const uintptr_t aligned = (start + 16) & ~uintptr_t{15};
  return block.dataArea + (aligned - start);
}

}  // namespace fwu
