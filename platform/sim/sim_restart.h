// Restart of the simulated PC: records what was asked for.
#pragma once

#include "platform/restart.h"

namespace fwu::sim {

struct RestartState {
  bool privilegeFails = false;
  bool rebootRefused = false;
  int privilegeRequests = 0;
  int rebootRequests = 0;
  bool restartPending = false;  // a restart was requested and accepted
};

class SimRestart : public Restart {
 public:
  explicit SimRestart(RestartState& state) : state_(state) {}

  bool EnableShutdownPrivilege() override {
    ++state_.privilegeRequests;
    return !state_.privilegeFails;
  }
  bool RequestReboot() override {
    ++state_.rebootRequests;
    if (state_.rebootRefused) return false;
    state_.restartPending = true;
    return true;
  }

 private:
  RestartState& state_;
};

}  // namespace fwu::sim
