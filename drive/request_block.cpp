#include "drive/request_block.h"

#include "drive/request_staging.h"

namespace fwu {

uint8_t* RequestData(RequestBlock& block) {
  return AlignedPast(block.dataArea);
}

}  // namespace fwu
