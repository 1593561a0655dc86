// The boots of a Wine prefix, as a drive sees them: a real drive powers on at every boot of its
// machine, so every boot of the prefix must power the placeholders' drives on again. Every
// wineboot process that boots the prefix (all but --shutdown and --restart alone: the initial
// boot and the boot after ExitWindowsEx's restart, "wineboot --end-session") counts one more boot
// in PREFIX/.fwu-boundary-boot when the library is loaded into it; a drive whose state names
// another boot powers on at its next command (UNIT ATTENTION 29h/00h, a transfer not finished
// is lost).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fwu::boundary {

// The prefix of this process: WINEPREFIX, or ~/.wine in a Wine process; empty outside Wine.
std::string WinePrefix();

// The prefix's boot count (0 before its first counted boot, and outside Wine).
uint64_t CurrentBoot();

// Whether a process with these arguments (from /proc/self/cmdline) is a wineboot that boots: the
// first argument past Wine's loaders names wineboot, and no option says it only shuts down.
bool IsBootingWineboot(const std::vector<std::string>& arguments);

// Counts a boot when this process is such a wineboot.
void CountBootIfWineboot();

}  // namespace fwu::boundary
