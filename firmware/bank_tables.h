// The firmware banks built into the program: which drive hardware each one fits and which
// firmware version it carries. Indexed by bank 0 to 3; bank = 2 * (code is "ir") + (family is 7).
#pragma once

#include <array>
#include <string_view>

#include "firmware/firmware_bank.h"

namespace fwu {

// Hardware code (bytes 6-7 of the identification answer) that each bank fits.
extern const std::array<std::string_view, kBankCount> bankCodes;
// Firmware revision that each bank carries; its family digit is that of the drives it fits.
extern const std::array<std::string_view, kBankCount> bankVersions;

}  // namespace fwu
