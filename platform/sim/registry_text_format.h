// The registry editor's text format for the simulated registry: importing keys and values into
// a store, and writing values and snapshots out in the same notation.
#pragma once

#include <string>

#include "platform/sim/sim_registry_store.h"

namespace fwu::sim {

// Reads keys and values in the registry editor's export form:
//   [HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Cdrom]
//   "Autorun"=dword:00000001
//   "Name"="text"          (REG_SZ with its terminating zero; \" and \\ escaped)
//   "Flag"=hex:01,00       (REG_BINARY)
//   "Other"=hex(7):61,00   (any other type, by number)
//   @="..."                (the default value)
// Blank lines and lines starting with ';' are skipped. Returns false, with the line number and
// reason in `error`, on a line it cannot read; what came before stays imported. Like the
// store's fixture functions, it neither logs calls nor meets injected faults.
bool ImportRegistryText(SimRegistryStore& store, const std::string& text,
                        std::string* error = nullptr);

// A value in the format's notation: "text", dword:0000001f, hex:01,00 or hex(7):61,00.
std::string RegistryValueText(const RegistryValue& value);
// One value's line without its line end: "name"=value, or @=value for the key's default value.
std::string RegistryValueLine(const std::string& name, const RegistryValue& value);
// A snapshot, one block per key: "[relative path]", then a "name"=value line per value.
std::string RegistrySnapshotText(const RegistrySnapshot& snapshot);

}  // namespace fwu::sim
