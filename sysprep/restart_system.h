// The restart of Windows at the end of a road.
#pragma once

#include "platform/restart.h"

namespace fwu {

// Enables the shutdown privilege on the NT family, then requests the restart; nothing is
// reported when either fails, and no restart is requested without the privilege.
void RestartSystem(Restart& restart, bool isNtFamily);

}  // namespace fwu
