#include "platform/sim/virtual_scheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fwu::sim {
namespace {

TEST(VirtualScheduler, SleepMovesTheClockWithoutWaiting) {
  VirtualScheduler scheduler;
  scheduler.Sleep(122'000);
  EXPECT_EQ(scheduler.Now(), 122'000u);
  scheduler.Sleep(0);
  EXPECT_EQ(scheduler.Now(), 122'000u);
}

TEST(VirtualScheduler, ThreadsTakeTurnsInVirtualTimeOrder) {
  VirtualScheduler scheduler;
  std::vector<std::string> trace;
  auto worker = scheduler.Spawn(
      [&] {
        trace.push_back("w0@" + std::to_string(scheduler.Now()));
        scheduler.Sleep(2500);
        trace.push_back("w1@" + std::to_string(scheduler.Now()));
        return 7u;
      },
      true);
  EXPECT_FALSE(scheduler.IsFinished(worker));
  scheduler.Sleep(1000);  // suspended: the worker does not run
  EXPECT_TRUE(trace.empty());
  ASSERT_TRUE(scheduler.Resume(worker));
  EXPECT_FALSE(scheduler.Resume(worker));
  for (int tick = 0; tick < 3; ++tick) {
    scheduler.Sleep(1000);
    trace.push_back("m@" + std::to_string(scheduler.Now()));
  }
  EXPECT_TRUE(scheduler.IsFinished(worker));
  EXPECT_EQ(scheduler.ExitCode(worker), 7u);
  EXPECT_EQ(trace, (std::vector<std::string>{"w0@1000", "m@2000", "m@3000", "w1@3500", "m@4000"}));
}

TEST(VirtualScheduler, ScheduledCallbacksWakeWaiters) {
  VirtualScheduler scheduler;
  bool signalled = false;
  scheduler.Schedule(5000, [&] { signalled = true; });
  const VirtualScheduler::Millis deadline = 60'000;
  EXPECT_TRUE(scheduler.WaitUntil([&] { return signalled; }, &deadline));
  EXPECT_EQ(scheduler.Now(), 5000u);
  EXPECT_FALSE(scheduler.WaitUntil([] { return false; }, &deadline));
  EXPECT_EQ(scheduler.Now(), 60'000u);
}

TEST(VirtualScheduler, PollPointsAlwaysMakeProgress) {
  VirtualScheduler scheduler(5);
  int polls = 0;
  while (scheduler.Now() < 3'600'000) {
    scheduler.PollPoint();
    ++polls;
  }
  EXPECT_EQ(polls, 720'000);
}

TEST(VirtualScheduler, DestructionLetsRemainingThreadsFinish) {
  bool done = false;
  {
    VirtualScheduler scheduler;
    scheduler.Spawn(
        [&] {
          scheduler.Sleep(300'000);
          done = true;
          return 0u;
        },
        false);
  }
  EXPECT_TRUE(done);
}

TEST(VirtualScheduler, DestructionDiscardsThreadsNeverResumed) {
  bool ran = false;
  {
    VirtualScheduler scheduler;
    scheduler.Spawn(
        [&] {
          ran = true;
          return 0u;
        },
        true);
    scheduler.Sleep(1000);
  }
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace fwu::sim
