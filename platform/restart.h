// Process token and restart of Windows.
#pragma once

namespace fwu {

class Restart {
 public:
  virtual ~Restart() = default;

  // OpenProcessToken(TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY), LookupPrivilegeValueA(
  // "SeShutdownPrivilege") and AdjustTokenPrivileges; false when any of them fails.
  virtual bool EnableShutdownPrivilege() = 0;
  // ExitWindowsEx(EWX_REBOOT, 0); false when the request is refused.
  virtual bool RequestReboot() = 0;
};

}  // namespace fwu
