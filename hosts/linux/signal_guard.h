// Holds off, for the guard's life, every signal a user or the system sends to end or stop a
// program (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP), and SIGTTOU, which would stop a run in the
// background at its next line to the terminal: a cut-off firmware transfer can leave the drive
// without firmware. Threads started meanwhile hold them off too. SIGPIPE is ignored by the update
// as a whole (IgnoreBrokenPipe): a write to a closed pipe fails instead of ending the tool.
// SIGKILL and SIGSTOP cannot be held off by any program.
#pragma once

#include <signal.h>

namespace fwu::linux_tool {

class SignalGuard {
 public:
  SignalGuard();
  // Signals that came meanwhile are dropped: the update has ended by then.
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

  // True when a signal to end or stop the tool came since the last call.
  bool Interrupted();

 private:
  sigset_t blocked_{};
  sigset_t previous_{};
};

void IgnoreBrokenPipe();

}  // namespace fwu::linux_tool
