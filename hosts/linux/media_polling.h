// The kernel's media polling of a drive (/sys/block/srN/events_poll_msecs): paused for the
// update, since every poll is a command to the drive, and put back afterwards. The value it had
// is written to the state file before the pause, so that a run cut off puts it back at the next
// start.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hosts/linux/system_files.h"

namespace fwu::linux_tool {

struct PausedPolling {
  std::string blockName;  // sr0
  std::string value;      // the value before the pause, in milliseconds (-1: the default)
};

// The state file's text: a first line of its own, then one "polling BLOCK VALUE" line per pause.
inline constexpr char kStateHeader[] = "# qkm4806up state 1";

struct StateRead {
  std::vector<PausedPolling> paused;
  int damagedLine = 0;  // the first line that is not understood (1-based), 0 when none
};
StateRead ParseState(const std::string& text);
std::string FormatState(const std::vector<PausedPolling>& paused);

// Writes the state file whole (a new file renamed over the old, synced), or removes it when
// nothing is paused. Empty on success, else the reason.
std::string WriteState(const std::string& path, const std::vector<PausedPolling>& paused);

std::string PollingFile(const SystemFiles& files, const std::string& blockName);
// Empty on success, else the reason.
std::string WritePolling(const SystemFiles& files, const std::string& blockName,
                         const std::string& value);
std::optional<std::string> ReadPolling(const SystemFiles& files, const std::string& blockName);

}  // namespace fwu::linux_tool
