/*
 * Tests for timers on the calling thread's loop. SetTimer with id 0 starts a timer and returns its
 * id, calling it again with a running id restarts that timer, KillTimer stops it, and procedures
 * run only while PumpMessages dispatches. PumpUntil bounds each wait, so a timer that never fires
 * fails the test instead of hanging it. The cases cover coalesced ticks, killing or replacing a
 * timer from its own procedure, stale deadlines, and thread ownership.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/loop_test_support.h"

namespace {

using namespace platform;
using loop_test::PumpUntil;
using namespace std::chrono_literals;

TEST(LoopTimer, PeriodicTicksCarryTheTimerId) {
  std::vector<uint32_t> ticks;
  uint32_t id = SetTimer(0, 5, [&](uint32_t timerId) { ticks.push_back(timerId); });
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(PumpUntil([&] { return ticks.size() >= 3; }));
  EXPECT_EQ(ticks, (std::vector<uint32_t>{id, id, id}));
  EXPECT_TRUE(KillTimer(id));
  // A second kill of the same id finds no timer and returns false.
  EXPECT_FALSE(KillTimer(id));
}

TEST(LoopTimer, TicksOnlyThroughThePumpAndMissedTicksCoalesce) {
  int ticks = 0;
  uint32_t id = SetTimer(0, 5, [&](uint32_t) { ++ticks; });
  // 40 ms spans about eight periods, yet no tick runs without a pump, and the one pump then
  // delivers a single tick.
  std::this_thread::sleep_for(40ms);
  EXPECT_EQ(ticks, 0);
  EXPECT_TRUE(WaitMessage(0ms));
  PumpMessages();
  EXPECT_EQ(ticks, 1);
  KillTimer(id);
}

TEST(LoopTimer, KillInsideItsOwnTickStopsIt) {
  int ticks = 0;
  uint32_t id = 0;
  id = SetTimer(0, 1, [&](uint32_t) {
    ++ticks;
    EXPECT_TRUE(KillTimer(id));
  });
  ASSERT_TRUE(PumpUntil([&] { return ticks == 1; }));
  // The procedure killed its own timer, so none is left, and a 20 ms wait then sees nothing.
  EXPECT_EQ(TimerCount(), 0u);
  EXPECT_FALSE(WaitMessage(20ms));
  PumpMessages();
  EXPECT_EQ(ticks, 1);
}

TEST(LoopTimer, AnEarlierTimerShortensTheWait) {
  bool longTicked = false;
  bool shortTicked = false;
  uint32_t slow = SetTimer(0, 60'000, [&](uint32_t) { longTicked = true; });
  uint32_t fast = SetTimer(0, 10, [&](uint32_t) { shortTicked = true; });
  auto started = std::chrono::steady_clock::now();
  // The 60 s timer alone would hold WaitMessage for the full 10 s; the 10 ms one must end it well
  // under 5 s.
  EXPECT_TRUE(WaitMessage(10s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  PumpMessages();
  EXPECT_TRUE(shortTicked);
  EXPECT_FALSE(longTicked);
  KillTimer(slow);
  KillTimer(fast);
}

// The earlier deadline a killed or put-off timer leaves behind wakes no wait and fires
// nothing, and the timer that is due later still ticks at its own time.
TEST(LoopTimer, AKilledOrPutOffTimerWakesNothingAndTheNextStillTicks) {
  struct Case {
    const char* name;
    bool putOff;
  };
  for (const Case& c : {Case{"killed", false}, Case{"put off", true}}) {
    SCOPED_TRACE(c.name);
    bool earlyTicked = false;
    bool laterTicked = false;
    uint32_t early = SetTimer(0, 5, [&](uint32_t) { earlyTicked = true; });
    uint32_t later = SetTimer(0, 300, [&](uint32_t) { laterTicked = true; });
    const auto started = std::chrono::steady_clock::now();
    if (c.putOff) {
      // Restarting the same id with 60 s replaces its 5 ms deadline; the 40 ms wait must not wake
      // on the stale one.
      SetTimer(early, 60'000, [&](uint32_t) { earlyTicked = true; });
    } else {
      KillTimer(early);
    }
    EXPECT_FALSE(WaitMessage(40ms));
    ASSERT_TRUE(PumpUntil([&] { return laterTicked; }));
    // The later timer still ticks, and not before its own 300 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    EXPECT_FALSE(earlyTicked);
    KillTimer(later);
    KillTimer(early);
  }
}

TEST(LoopTimer, SettingARunningIdRestartsItWithTheNewPeriodAndProcedure) {
  int oldTicks = 0;
  int newTicks = 0;
  uint32_t id = SetTimer(0, 60'000, [&](uint32_t) { ++oldTicks; });
  // Restarting returns the same id and still counts as one timer.
  EXPECT_EQ(SetTimer(id, 5, [&](uint32_t) { ++newTicks; }), id);
  EXPECT_EQ(TimerCount(), 1u);
  ASSERT_TRUE(PumpUntil([&] { return newTicks == 2; }));
  EXPECT_EQ(oldTicks, 0);
  KillTimer(id);
}

TEST(LoopTimer, ATimerReplacedByItsOwnProcedureFinishesSafely) {
  int ticks = 0;
  uint32_t id = 0;
  id = SetTimer(0, 1, [&](uint32_t) {
    auto keep = std::vector<int>(100, 1);
    // The procedure replaces its own timer while it runs and reads keep afterwards; the old
    // procedure adds 1 once, each new tick adds 1, until ticks reaches 3.
    SetTimer(id, 1, [&](uint32_t) { ++ticks; });
    ticks += keep.back();  // the replaced procedure still runs to its end
  });
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }));
  KillTimer(id);
}

TEST(LoopTimer, TimersBelongToTheirThread) {
  uint32_t id = SetTimer(0, 60'000, [](uint32_t) {});
  bool killedElsewhere = true;
  // A kill from another thread fails, and the owning thread then kills the timer.
  std::thread([&] { killedElsewhere = KillTimer(id); }).join();
  EXPECT_FALSE(killedElsewhere);
  EXPECT_TRUE(KillTimer(id));
}

}  // namespace
