// The restart of Windows, after the shutdown privilege on the NT family.
#include "sysprep/restart_system.h"

namespace fwu {

void RestartSystem(Restart& restart, bool isNtFamily) {
  if (isNtFamily && !restart.EnableShutdownPrivilege()) return;
  restart.RequestReboot();
}

}  // namespace fwu
