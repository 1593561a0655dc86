#include "app/shutdown_guard.h"

#include <array>
#include <optional>

#include "platform/dialog_host.h"

namespace fwu {

namespace {

struct Refusal {
  uint32_t message;
  std::optional<uintptr_t> wParam;  // none: any
  intptr_t answer;
};

constexpr std::array kRefusals{
    Refusal{win::kWmQueryEndSession, std::nullopt, 0},  // shutdown or logoff refused
    Refusal{win::kWmEndSession, std::nullopt, 0},       // answered here, not passed on
    Refusal{win::kWmPowerBroadcast, win::kPbtApmQuerySuspend, win::kBroadcastQueryDeny},
    Refusal{win::kWmPowerBroadcast, win::kPbtApmQueryStandby, win::kBroadcastQueryDeny},
    Refusal{win::kWmPower, win::kPwrSuspendRequest, win::kPwrFail},
};

}  // namespace

bool RefuseShutdown(uint32_t message, uintptr_t wParam, intptr_t& result) {
  for (const Refusal& refusal : kRefusals) {
    if (refusal.message != message) continue;
    if (refusal.wParam && *refusal.wParam != wParam) continue;
    result = refusal.answer;
    return true;
  }
  return false;
}

}  // namespace fwu
