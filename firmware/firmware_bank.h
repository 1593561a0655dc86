// The bank (0 to 3) chosen for the selected drive. Written by the identification on the main
// thread before the update worker exists; read by the worker.
#pragma once

namespace fwu {

extern int firmwareBank;

inline constexpr int kBankCount = 4;

}  // namespace fwu
