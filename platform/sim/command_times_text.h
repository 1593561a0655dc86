// The text form of a drive's command times, as the Wine tests' drives take them: entries
// "KIND=MILLISECONDS", KIND being prepare or transfer (the firmware update's SEND DIAGNOSTIC pages
// of function F0h or C0h), an operation code in two hexadecimal digits, or all (every other
// command); for example "prepare=3000", "1b=1500". How entries are separated is the list's own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sim/sim_drive.h"

namespace fwu::sim {

// The longest time an entry may set: an hour.
inline constexpr uint32_t kLongestCommandTimeMs = 3'600'000;

// Adds one entry to `times`; returns what is wrong with it (and leaves `times` as it was), or an
// empty text.
std::string AddCommandTime(std::string_view entry, CommandTimes& times);

}  // namespace fwu::sim
