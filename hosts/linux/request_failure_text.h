// A failed request in words, as the Linux tool tells it: the command by its name, what the
// kernel or the drive said, after how long, and the sense key, ASC and ASCQ with their meaning in
// the words the SCSI standard's lists (and sg3_utils) give them.
#pragma once

#include <cstdint>
#include <string>

#include "hosts/linux/tool_text.h"
#include "platform/linux/request_failure.h"

namespace fwu::linux_tool {

// "SEND DIAGNOSTIC"; "0xNN" for a command the tool never sends.
std::string CommandName(uint8_t opcode);
// The command of a failure, or the tool's word for the open.
std::string FailedCommandName(const ToolText& text, const linux_platform::RequestFailure& failure);
// "CHECK CONDITION"; "status 0xNN" for one the standard does not name.
std::string ScsiStatusName(uint8_t status);
// "Hardware Error".
std::string SenseKeyName(uint8_t key);
// "Internal target failure"; "ASC 0xNN, ASCQ 0xNN" for a pair that the table does not know.
std::string AdditionalSenseText(uint8_t asc, uint8_t ascq);

// Seconds with one decimal: "200.0".
std::string Seconds(uint32_t milliseconds);

// The failure in one line (two with the sense data of a CHECK CONDITION).
std::string DescribeFailure(const ToolText& text, const linux_platform::RequestFailure& failure);

}  // namespace fwu::linux_tool
