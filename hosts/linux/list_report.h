// The list of drives as the user reads it (a table) and as a script reads it (JSON).
//
// The JSON document, version 1:
//   {"version": 1,
//    "drives": [{"device": "/dev/sr0", "vendor": "KORVATA" | null, "model": ... | null,
//                "revision": "1016" | null, "hardwareCode": "iq" | null,
//                "status": "update-needed" | "current" | "firmware-not-supported" |
//                          "not-supported" | "permission-needed" | "no-answer" | "in-use",
//                "needsUpdate": true | false, "newRevision": "1018" | null,
//                "command": "SEND DIAGNOSTIC" | "open" | null}]}
// "command" names the refused or unanswered command for permission-needed and no-answer;
// in-use is a drive another qkm4806up is updating, to which no command was sent.
#pragma once

#include <string>
#include <vector>

#include "hosts/linux/drive_row.h"
#include "hosts/linux/tool_text.h"

namespace fwu::linux_tool {

inline constexpr int kJsonVersion = 1;

const char* StatusName(DriveStatus status);
std::string StatusText(const ToolText& text, const DriveRow& row);
std::vector<std::string> TableLines(const ToolText& text, const std::vector<DriveRow>& rows);
std::string JsonDocument(const std::vector<DriveRow>& rows);

}  // namespace fwu::linux_tool
