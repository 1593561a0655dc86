// Whoever sits in front of the simulated PC: told of each dialog as it is shown.
#pragma once

#include "platform/sim/sim_dialog.h"

namespace fwu::sim {

// Whoever sits in front of the simulated PC.
class SimUser {
 public:
  virtual ~SimUser() = default;
  // A dialog has been shown: initialised, focused and painted once. The user may act at once or
  // arrange actions for later (SimDialog::After).
  virtual void DialogShown(SimDialog& dialog) = 0;
};

}  // namespace fwu::sim
