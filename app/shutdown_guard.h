// The rule every dialog of the program applies to each message before anything else, while it
// is shown: Windows may not shut down or log off, and the machine may not be suspended.
#pragma once

#include <cstdint>

namespace fwu {

// True when `message` with `wParam` is a shutdown, logoff or suspend query that a shown dialog
// refuses; `result` then holds the answer to return to the sender. Every other message (the
// same messages with other wParam values included) is left to normal processing.
bool RefuseShutdown(uint32_t message, uintptr_t wParam, intptr_t& result);

}  // namespace fwu
