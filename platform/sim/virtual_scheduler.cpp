#include "platform/sim/virtual_scheduler.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace fwu::sim {

namespace {
constexpr VirtualScheduler::Millis kDrainLimit = 24ull * 3600 * 1000;

[[noreturn]] void Fatal(const char* what) {
  std::fprintf(stderr, "virtual scheduler: %s\n", what);
  std::abort();
}
}  // namespace

VirtualScheduler::VirtualScheduler(Millis pollQuantum)
    : pollQuantum_(std::max<Millis>(pollQuantum, 1)) {
  threads_.push_back(std::make_unique<SimThread>());
}

VirtualScheduler::~VirtualScheduler() {
  if (running_ != 0) Fatal("destroyed from a thread other than the main thread");
  for (auto& thread : threads_) {
    if (thread->state != State::kSuspended) continue;
    thread->discarded = true;
    thread->state = State::kRunnable;
  }
  auto othersFinished = [this] {
    for (size_t i = 1; i < threads_.size(); ++i)
      if (threads_[i]->state != State::kFinished) return false;
    return true;
  };
  const Millis limit = now_ + kDrainLimit;
  if (!WaitUntil(othersFinished, &limit)) Fatal("simulated threads still running at the end");
  for (auto& thread : threads_)
    if (thread->worker.joinable()) thread->worker.join();
}

void VirtualScheduler::Sleep(Millis ms) {
  SimThread& self = *threads_[running_];
  if (ms == 0) {
    self.state = State::kRunnable;
  } else {
    self.state = State::kSleeping;
    self.deadline = now_ + ms;
  }
  SwitchAway();
}

void VirtualScheduler::PollPoint() {
  Sleep(pollQuantum_);
}

bool VirtualScheduler::WaitUntil(const std::function<bool()>& ready, const Millis* deadline) {
  if (ready()) return true;
  SimThread& self = *threads_[running_];
  self.state = State::kWaiting;
  self.ready = ready;
  self.hasDeadline = deadline != nullptr;
  self.deadline = deadline != nullptr ? *deadline : 0;
  SwitchAway();
  self.state = State::kRunnable;
  self.ready = nullptr;
  self.hasDeadline = false;
  return ready();
}

VirtualScheduler::EventId VirtualScheduler::Schedule(Millis at, std::function<void()> callback) {
  EventId id = nextEvent_++;
  events_.emplace(std::make_pair(std::max(at, now_), id), std::move(callback));
  return id;
}

void VirtualScheduler::Cancel(EventId id) {
  for (auto it = events_.begin(); it != events_.end(); ++it) {
    if (it->first.second == id) {
      events_.erase(it);
      return;
    }
  }
}

VirtualScheduler::ThreadId VirtualScheduler::Spawn(std::function<uint32_t()> body, bool suspended) {
  auto id = static_cast<ThreadId>(threads_.size());
  auto thread = std::make_unique<SimThread>();
  thread->state = suspended ? State::kSuspended : State::kRunnable;
  thread->body = std::move(body);
  SimThread& ref = *thread;
  threads_.push_back(std::move(thread));
  ref.worker = std::thread([this, id] { ThreadMain(id); });
  return id;
}

bool VirtualScheduler::Resume(ThreadId id) {
  if (id >= threads_.size() || threads_[id]->state != State::kSuspended) return false;
  threads_[id]->state = State::kRunnable;
  return true;
}

bool VirtualScheduler::IsFinished(ThreadId id) const {
  return id < threads_.size() && threads_[id]->state == State::kFinished;
}

bool VirtualScheduler::OthersDone(ThreadId self) const {
  for (ThreadId id = 0; id < threads_.size(); ++id) {
    if (id == self) continue;
    const State state = threads_[id]->state;
    if (state != State::kFinished && state != State::kSuspended) return false;
  }
  return true;
}

uint32_t VirtualScheduler::ExitCode(ThreadId id) const {
  return id < threads_.size() ? threads_[id]->exitCode : 0;
}

void VirtualScheduler::RunFor(Millis ms) {
  Sleep(ms);
}

void VirtualScheduler::ThreadMain(ThreadId id) {
  SimThread& self = *threads_[id];
  {
    std::unique_lock<std::mutex> lock(mutex_);
    self.turn.wait(lock, [&] { return running_ == id; });
  }
  if (!self.discarded) self.exitCode = self.body();
  self.state = State::kFinished;
  ThreadId next = PickNext();
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = next;
  threads_[next]->turn.notify_one();
}

void VirtualScheduler::SwitchAway() {
  ThreadId self = running_;
  ThreadId next = PickNext();
  if (next == self) return;
  std::unique_lock<std::mutex> lock(mutex_);
  running_ = next;
  threads_[next]->turn.notify_one();
  threads_[self]->turn.wait(lock, [&] { return running_ == self; });
}

bool VirtualScheduler::CanRun(SimThread& thread) {
  switch (thread.state) {
    case State::kRunnable:
      return true;
    case State::kSleeping:
      return thread.deadline <= now_;
    case State::kWaiting:
      return thread.ready() || (thread.hasDeadline && thread.deadline <= now_);
    case State::kSuspended:
    case State::kFinished:
      return false;
  }
  return false;
}

void VirtualScheduler::FireDueEvents() {
  while (!events_.empty() && events_.begin()->first.first <= now_) {
    auto callback = std::move(events_.begin()->second);
    events_.erase(events_.begin());
    callback();
  }
}

VirtualScheduler::ThreadId VirtualScheduler::PickNext() {
  for (;;) {
    FireDueEvents();
    const auto count = static_cast<ThreadId>(threads_.size());
    for (ThreadId k = 1; k <= count; ++k) {
      ThreadId id = (running_ + k) % count;
      SimThread& thread = *threads_[id];
      if (CanRun(thread)) {
        if (thread.state != State::kWaiting) thread.state = State::kRunnable;
        return id;
      }
    }
    // Nobody can run now: move the clock to the earliest deadline.
    bool any = false;
    Millis next = 0;
    auto consider = [&](Millis at) {
      if (!any || at < next) next = at;
      any = true;
    };
    for (auto& thread : threads_) {
      if (thread->state == State::kSleeping ||
          (thread->state == State::kWaiting && thread->hasDeadline))
        consider(thread->deadline);
    }
    if (!events_.empty()) consider(events_.begin()->first.first);
    if (!any) Fatal("every simulated thread waits and nothing is due: deadlock");
    now_ = std::max(now_, next);
  }
}

}  // namespace fwu::sim
