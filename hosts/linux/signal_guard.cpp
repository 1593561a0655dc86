#include "hosts/linux/signal_guard.h"

#include <pthread.h>

#include <ctime>
#include <initializer_list>

namespace fwu::linux_tool {

SignalGuard::SignalGuard() {
  sigemptyset(&blocked_);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTOU})
    sigaddset(&blocked_, signal);
  pthread_sigmask(SIG_BLOCK, &blocked_, &previous_);
}

SignalGuard::~SignalGuard() {
  timespec none{};
  while (sigtimedwait(&blocked_, nullptr, &none) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

bool SignalGuard::Interrupted() {
  timespec none{};
  bool any = false;
  for (int signal; (signal = sigtimedwait(&blocked_, nullptr, &none)) > 0;) {
    if (signal != SIGTTOU) any = true;
  }
  return any;
}

void IgnoreBrokenPipe() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace fwu::linux_tool
