// Restart over the process token (advapi32) and ExitWindowsEx (user32).
#pragma once

#include "platform/restart.h"

namespace fwu::win32 {

class WinRestart : public Restart {
 public:
  bool EnableShutdownPrivilege() override;
  bool RequestReboot() override;
};

}  // namespace fwu::win32
