// The one model the program supports, as its texts name it (the INQUIRY product field).
#pragma once

#include <string>

#include "firmware/identification.h"

namespace fwu {

inline std::string ModelString() {
  return std::string(kSupportedModel);
}

}  // namespace fwu
