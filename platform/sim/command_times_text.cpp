#include "platform/sim/command_times_text.h"

#include <charconv>
#include <optional>

namespace fwu::sim {

namespace {

// Digits only (no sign, no blank), at most `largest`.
std::optional<uint32_t> Number(std::string_view text, int base, uint32_t largest) {
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || error != std::errc() || stop != end || value > largest) return std::nullopt;
  return value;
}

}  // namespace

std::string AddCommandTime(std::string_view entry, CommandTimes& times) {
  const size_t equals = entry.find('=');
  if (equals == std::string_view::npos)
    return "'" + std::string(entry) + "' is not KIND=MILLISECONDS";
  const std::string_view kind = entry.substr(0, equals);
  const std::optional<uint32_t> ms = Number(entry.substr(equals + 1), 10, kLongestCommandTimeMs);
  if (!ms)
    return "the duration in '" + std::string(entry) + "' is not 0 to " +
           std::to_string(kLongestCommandTimeMs) + " milliseconds";
  if (kind == "prepare") {
    times.preparePageMs = *ms;
  } else if (kind == "transfer") {
    times.transferPageMs = *ms;
  } else if (kind == "all") {
    times.everyMs = *ms;
  } else if (const auto opcode = kind.size() == 2 ? Number(kind, 16, 0xFF) : std::nullopt) {
    times.opcodeMs[static_cast<uint8_t>(*opcode)] = *ms;
  } else {
    return "'" + std::string(kind) + "' in '" + std::string(entry) +
           "' is not prepare, transfer, all or a two-digit operation code";
  }
  return {};
}

}  // namespace fwu::sim
