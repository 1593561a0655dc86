#include "firmware/firmware_bank.h"

namespace fwu {

int firmwareBank = 0;

}  // namespace fwu
