// Fixed-width message records and the constant tables of status texts. Each table ends with a
// terminator whose code is 0; its text is empty or the table's default text.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace fwu {

inline constexpr size_t kMessageTextSize = 64;  // NUL-terminated, padded with NUL bytes

struct MessageRecord {
  uint8_t code;
  char text[kMessageTextSize];
};
static_assert(sizeof(MessageRecord) == 65);

using MessageTable = std::span<const MessageRecord>;

// Request statuses; used only by the warning box. The terminator is the default text.
inline constexpr MessageRecord kRequestStatusTable[] = {
    {0x02, "Aborted."},      {0x04, "Error."},
    {0x81, "Invalid HA."},   {0x82, "No Device."},
    {0xE0, "Invalid SRB."},  {0xE4, "Faild Initailize."},
    {0xE5, "ASPI is busy."}, {0xE6, "Buffer size is too big."},
    {0x00, "Timeout."},
};

// Host adapter statuses reported with a failed request.
inline constexpr MessageRecord kHostAdapterStatusTable[] = {
    {0x11, "Selection timeout."},
    {0x12, "Overrun or Underrun."},
    {0x13, "Busfree ditect."},
    {0x14, "Phase Error."},
    {0x00, ""},
};

// Target statuses as the ASPI transport words them.
inline constexpr MessageRecord kAspiTargetStatusTable[] = {
    {0x02, "Check Condition."},
    {0x08, "Target Busy."},
    {0x18, "Request Conflict."},
    {0x00, ""},
};

// Target statuses as the pass-through transport words them.
inline constexpr MessageRecord kPassThroughTargetStatusTable[] = {
    {0x02, "Check Condition."},
    {0x04, "Condition Met."},
    {0x08, "Target Busy."},
    {0x10, "Intermediate."},
    {0x14, "Intermediate-Condition Met."},
    {0x18, "Reservation Conflict."},
    {0x22, "Command Terminated."},
    {0x28, "Queue Full."},
    {0x00, ""},
};

// The record where a walk from the first record stops: the first whose code equals `code` or
// is 0. Null only for a table without terminator that does not hold the code.
const MessageRecord* FindMessage(MessageTable table, uint8_t code);

// The text of a record, read up to its first NUL and never beyond its field.
std::string RecordText(const MessageRecord& record);

}  // namespace fwu
