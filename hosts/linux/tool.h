// The commands of qkm4806up: list the drives, update one. The drive's identity, version and bank
// are decided by the program's own procedures over DriveAccess; the tool adds what Linux needs
// around the update (the lock, the mains check, the exclusive open, the media polling).
#pragma once

#include <optional>
#include <string>

#include "hosts/linux/exit_status.h"
#include "hosts/linux/system_files.h"

namespace fwu::linux_tool {

struct ListOptions {
  bool json = false;
};

struct UpdateOptions {
  std::optional<std::string> device;
  bool yes = false;
};

ExitStatus RunList(const SystemFiles& files, const ListOptions& options, uint32_t sleepDivisor);
ExitStatus RunUpdate(const SystemFiles& files, const UpdateOptions& options, uint32_t sleepDivisor);

}  // namespace fwu::linux_tool
