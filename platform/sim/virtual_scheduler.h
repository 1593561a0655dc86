// Virtual time and a deterministic scheduler: only one simulated thread runs at a time, and when
// every thread waits the clock jumps to the next deadline. The same test gives the same result
// on every run, and minutes of virtual time pass in microseconds.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace fwu::sim {

class VirtualScheduler {
 public:
  using Millis = uint64_t;
  using ThreadId = uint32_t;
  using EventId = uint64_t;

  // The constructing thread becomes simulated thread 0 (the main thread) and holds the turn.
  // pollQuantum is how far the clock moves at a poll point when nothing else is due sooner.
  explicit VirtualScheduler(Millis pollQuantum = 1);
  // Lets the remaining threads run to their end in virtual time. Threads still suspended then
  // never run: they vanish, as they do when their process ends.
  ~VirtualScheduler();
  VirtualScheduler(const VirtualScheduler&) = delete;
  VirtualScheduler& operator=(const VirtualScheduler&) = delete;

  Millis Now() const { return now_; }
  ThreadId Current() const { return running_; }

  // The calling simulated thread waits `ms` of virtual time. 0 only lets other runnable threads
  // run first and leaves the clock where it is.
  void Sleep(Millis ms);
  // A point where the clock may move on (a zero time-out wait, a time read, a message pump):
  // other threads run, then the clock advances by at most the poll quantum.
  void PollPoint();
  // Waits until `ready` holds or, with a deadline, until the clock reaches it. `ready` is tested
  // whenever the clock moves or another thread gives up its turn. True when ready.
  bool WaitUntil(const std::function<bool()>& ready, const Millis* deadline = nullptr);

  // A callback at virtual time `at` (not before Now()). It runs on the thread whose turn moved
  // the clock; it must not block.
  EventId Schedule(Millis at, std::function<void()> callback);
  void Cancel(EventId id);

  // A new simulated thread running `body`; its result is the exit code.
  ThreadId Spawn(std::function<uint32_t()> body, bool suspended);
  // Lets a suspended thread run. False when it was not suspended.
  bool Resume(ThreadId id);
  bool IsFinished(ThreadId id) const;
  // True when every thread but `self` has finished or waits suspended (and so never runs again
  // unless resumed).
  bool OthersDone(ThreadId self) const;
  uint32_t ExitCode(ThreadId id) const;

  // Advances the clock, running threads and callbacks on the way, until `until` or until no
  // thread but the caller has anything left to do, whichever comes first.
  void RunFor(Millis ms);

 private:
  enum class State { kRunnable, kSleeping, kWaiting, kSuspended, kFinished };
  struct SimThread {
    State state = State::kRunnable;
    Millis deadline = 0;
    bool hasDeadline = false;
    std::function<bool()> ready;
    std::function<uint32_t()> body;
    uint32_t exitCode = 0;
    bool discarded = false;  // never resumed: ends without running its body
    std::condition_variable turn;
    std::thread worker;
  };

  // Gives the turn away and returns when this thread has it again.
  void SwitchAway();
  // Chooses the next thread to run, moving the clock when nobody can run now.
  ThreadId PickNext();
  bool CanRun(SimThread& thread);
  void FireDueEvents();
  void ThreadMain(ThreadId id);

  Millis pollQuantum_;
  Millis now_ = 0;
  ThreadId running_ = 0;
  std::vector<std::unique_ptr<SimThread>> threads_;
  std::map<std::pair<Millis, EventId>, std::function<void()>> events_;
  EventId nextEvent_ = 1;
  std::mutex mutex_;
};

}  // namespace fwu::sim
