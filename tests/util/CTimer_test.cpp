/*
 * Tests CTimer. Every case except the Tag test runs its body on a thread of its own through
 * OnFreshThread, and drives ticks with PumpUntil or platform::PumpMessages, because ticks arrive
 * only while the thread pumps. Recorder keeps the pulse counts passed to Timer, and Watched joins
 * a shared timer to a recorder through Advise. The checks on platform::TimerCount and TimerID
 * follow system timers as they are created, reused, replaced and released, up to the limit of
 * MTimer::kSlotCount slots, together with the error fields and log lines of a refused timer.
 */
#include "netcourier/util/CTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "netcourier/util/MTimer.h"
#include "platform/err/ErrObject.h"
#include "platform/loop_test_support.h"
#include "util/component_log.h"

namespace {

using loop_test::PumpUntil;
using netcourier::CTimer;
using netcourier::CTimerEvents;
using namespace std::chrono_literals;

// These are compared bit for bit with Fields().Number; the cast keeps the unsigned pattern inside
// an int32_t.
constexpr int32_t kCantCreateTimer = static_cast<int32_t>(0x800447E1u);
constexpr int32_t kTimerFailure = static_cast<int32_t>(0x800447E2u);
constexpr int32_t kLong = 60'000;  // never ticks within a test

struct Recorder : CTimerEvents {
  std::vector<int32_t> pulses;
  // The counts are appended in arrival order, so a test can check the whole sequence, such as 1,
  // 2, 1 after a restart.
  void Timer(int32_t pulseCount) override { pulses.push_back(pulseCount); }
};

// Each case runs on a thread of its own: the timer table and the loop are per thread,
// and both go with it.
template <class Body>
void OnFreshThread(Body body) {
  // join waits for both the body and the end of the thread, so whatever the thread held is gone
  // before the test goes on.
  std::thread(body).join();
}

struct Watched {
  // The timer is held by a shared_ptr because a timer without one fails to start (see
  // TimerNotOwnedBySharedPointer below).
  std::shared_ptr<CTimer> timer = std::make_shared<CTimer>();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  // Advise comes before any Interval, so even the first tick reaches the recorder.
  Watched() { timer->Advise(recorder); }
  bool PumpUntilPulses(size_t count) {
    return PumpUntil([&] { return recorder->pulses.size() >= count; });
  }
};

void PumpFor(std::chrono::milliseconds span) {
  // The predicate is never true, so this pumps for the whole span; the result is ignored.
  PumpUntil([] { return false; }, span);
}

TEST(CTimer, SuccessiveTicksCountOneTwoThree) {
  OnFreshThread([] {
    Watched w;
    w.timer->Interval(5);
    ASSERT_TRUE(w.PumpUntilPulses(3));
    w.timer->Interval(0);
    // Only the first three pulses are compared, because more ticks may arrive before Interval(0)
    // stops the timer.
    EXPECT_EQ(std::vector<int32_t>(w.recorder->pulses.begin(), w.recorder->pulses.begin() + 3),
              (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(platform::TimerCount(), 0u);
    EXPECT_EQ(w.timer->TimerID(), 0u);
  });
}

TEST(CTimer, SameIntervalTwiceKeepsOneTimerAndRestartsTheCount) {
  OnFreshThread([] {
    Watched w;
    w.timer->Interval(5);
    ASSERT_TRUE(w.PumpUntilPulses(2));
    const uint32_t id = w.timer->TimerID();
    // Setting the same interval keeps the system timer's id but restarts the count, so the
    // recorded pulses become 1, 2, 1.
    w.timer->Interval(5);
    EXPECT_EQ(w.timer->TimerID(), id);
    EXPECT_EQ(platform::TimerCount(), 1u);
    ASSERT_TRUE(w.PumpUntilPulses(3));
    EXPECT_EQ(w.recorder->pulses[2], 1);
    w.timer->Interval(0);
  });
}

TEST(CTimer, NewIntervalReplacesTheSystemTimer) {
  OnFreshThread([] {
    Watched w;
    w.timer->Interval(kLong);
    const uint32_t first = w.timer->TimerID();
    w.timer->Interval(5);
    EXPECT_NE(w.timer->TimerID(), first);
    // KillTimer returns false for the old id, which shows that replacing the interval already
    // killed the first system timer.
    EXPECT_FALSE(platform::KillTimer(first));
    EXPECT_EQ(platform::TimerCount(), 1u);
    ASSERT_TRUE(w.PumpUntilPulses(1));
    w.timer->Interval(0);
  });
}

TEST(CTimer, StoppingAStoppedTimerDoesNothing) {
  OnFreshThread([] {
    Watched w;
    EXPECT_NO_THROW(w.timer->Interval(0));
    // A negative interval stops the timer just as 0 does, and neither raises an error on a stopped
    // timer.
    EXPECT_NO_THROW(w.timer->Interval(-3));
    w.timer->Interval(kLong);
    w.timer->Interval(0);
    EXPECT_NO_THROW(w.timer->Interval(0));
    EXPECT_EQ(w.timer->Interval(), 0);
    EXPECT_EQ(platform::TimerCount(), 0u);
  });
}

TEST(CTimer, PulseTimerRaisesAtOnceAndTheTicksContinueTheCount) {
  OnFreshThread([] {
    Watched w;
    // PulseTimer calls Timer directly, without pumping. Interval(5) restarts the count, so the
    // next pulse is 1 again and the first tick after it reports 2.
    w.timer->PulseTimer();
    EXPECT_EQ(w.recorder->pulses, (std::vector<int32_t>{1}));
    w.timer->Interval(5);
    w.timer->PulseTimer();
    EXPECT_EQ(w.recorder->pulses, (std::vector<int32_t>{1, 1}));
    ASSERT_TRUE(w.PumpUntilPulses(3));
    EXPECT_EQ(w.recorder->pulses[2], 2);
    w.timer->Interval(0);
  });
}

TEST(CTimer, TicksOnlyWhileTheThreadPumps) {
  OnFreshThread([] {
    Watched w;
    w.timer->Interval(5);
    // Nothing arrives while the thread sleeps. One PumpMessages after 30 ms delivers one pulse,
    // not 30 / 5 = 6, so missed ticks do not pile up.
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(w.recorder->pulses.empty());
    platform::PumpMessages();
    EXPECT_EQ(w.recorder->pulses, (std::vector<int32_t>{1}));
    w.timer->Interval(0);
  });
}

TEST(CTimer, ResetTimerRestartsTheCountdown) {
  OnFreshThread([] {
    Watched w;
    w.timer->Interval(60);
    // 40 of the 60 ms pass. The reset restarts the countdown, so the first pulse comes at least 60
    // ms after the reset, about 100 ms after the start. ResetTimer returns an empty result.
    PumpFor(40ms);
    ASSERT_TRUE(w.recorder->pulses.empty());
    const auto reset = std::chrono::steady_clock::now();
    EXPECT_TRUE(w.timer->ResetTimer().IsEmpty());
    ASSERT_TRUE(w.PumpUntilPulses(1));
    EXPECT_GE(std::chrono::steady_clock::now() - reset, 60ms);  // a timer never fires early
    w.timer->Interval(0);
  });
}

TEST(CTimer, ReleasedRunningTimerKeepsTickingUntilStopped) {
  OnFreshThread([] {
    auto recorder = std::make_shared<Recorder>();
    std::weak_ptr<CTimer> left;
    {
      auto timer = std::make_shared<CTimer>();
      timer->Advise(recorder);
      timer->Interval(5);
      left = timer;
    }
    ASSERT_FALSE(left.expired());
    ASSERT_TRUE(PumpUntil([&] { return recorder->pulses.size() >= 3; }));
    recorder.reset();  // now its ticks reach no handler
    PumpFor(20ms);
    ASSERT_FALSE(left.expired());
    // Stopping the timer releases whatever held it, so the weak_ptr expires straight after
    // Interval(0).
    left.lock()->Interval(0);
    EXPECT_TRUE(left.expired());
    EXPECT_EQ(platform::TimerCount(), 0u);
  });
}

TEST(CTimer, HandlerMayStopAndReleaseItsTimer) {
  OnFreshThread([] {
    struct OneShot : CTimerEvents {
      std::shared_ptr<CTimer> tmr = std::make_shared<CTimer>();
      int ticks = 0;
      void Timer(int32_t) override {
        ++ticks;
        // The timer is stopped and its last reference dropped inside its own Timer call. The
        // checks below show no second tick and no system timer left.
        tmr->Interval(0);
        tmr.reset();
      }
    };
    auto owner = std::make_shared<OneShot>();
    owner->tmr->Advise(owner);
    owner->tmr->Interval(1);
    ASSERT_TRUE(PumpUntil([&] { return owner->ticks == 1; }));
    PumpFor(10ms);
    EXPECT_EQ(owner->ticks, 1);
    EXPECT_EQ(platform::TimerCount(), 0u);
  });
}

TEST(CTimer, HundredRunningTimersThenOneMoreFails) {
  // The mark is taken on the calling thread and captured by value, so ComponentLogSince finds the
  // lines logged on the worker thread after it.
  const std::streamoff logMark = util_test::ComponentLogMark();
  OnFreshThread([logMark] {
    std::vector<std::shared_ptr<CTimer>> running(MTimer::kSlotCount);
    for (auto& timer : running) {
      timer = std::make_shared<CTimer>();
      timer->Interval(kLong);
    }
    auto extra = std::make_shared<CTimer>();
    try {
      // Every slot is full, so this raises a RaisedError. The extra timer's Interval and TimerID
      // both stay 0.
      extra->Interval(kLong);
      ADD_FAILURE() << "a 101st timer started";
    } catch (const platform::RaisedError& e) {
      EXPECT_EQ(e.Fields().Number, kCantCreateTimer);
      EXPECT_EQ(e.Fields().Source, "CTimer.Interval");
      EXPECT_EQ(e.Fields().Description, "Can't create system timer");
    }
    EXPECT_EQ(platform::TimerCount(), 100u);  // its system timer did not stay behind
    EXPECT_EQ(extra->Interval(), 0);
    EXPECT_EQ(extra->TimerID(), 0u);
    const std::string log = util_test::ComponentLogSince(logMark);
    EXPECT_NE(log.find("Too many timers"), std::string::npos) << log;
    EXPECT_NE(log.find("MTimer.TimerCreate(Timer={CTimer})"), std::string::npos) << log;

    // An emptied slot is taken again; the highest slot used stays.
    running[49]->Interval(0);
    EXPECT_NO_THROW(extra->Interval(kLong));
    EXPECT_EQ(MTimer::HighestSlotUsed(), 100);
    for (auto& timer : running) timer->Interval(0);
    extra->Interval(0);
    EXPECT_EQ(platform::TimerCount(), 0u);
  });
}

TEST(CTimer, ThreadEndStopsAndReleasesItsRunningTimers) {
  std::weak_ptr<CTimer> left;
  OnFreshThread([&] {
    auto timer = std::make_shared<CTimer>();
    timer->Interval(kLong);
    left = timer;
  });
  // The timer was never stopped with Interval(0); the end of the thread stopped and released it.
  EXPECT_TRUE(left.expired());
}

TEST(CTimer, TimerNotOwnedBySharedPointerFailsAsAComponentFailure) {
  OnFreshThread([] {
    CTimer unowned;
    try {
      // A stack timer raises the component failure, not the error for a timer that can't be
      // created, and leaves no system timer.
      unowned.Interval(5);
      ADD_FAILURE() << "an unowned timer started";
    } catch (const platform::RaisedError& e) {
      EXPECT_EQ(e.Fields().Number, kTimerFailure);
      EXPECT_EQ(e.Fields().Source, "Netcourier.CTimer");
      EXPECT_EQ(e.Fields().Description, "CTimer component failure");
    }
    EXPECT_EQ(unowned.Interval(), 0);
    EXPECT_EQ(platform::TimerCount(), 0u);
  });
}

TEST(CTimer, TagHoldsAnObjectByReferenceAndOtherValuesByCopy) {
  auto timer = std::make_shared<CTimer>();
  auto other = std::make_shared<CTimer>();
  // Tag keeps the object reference itself, so ToObject returns the same pointer. The text that
  // follows replaces it.
  timer->Tag(platform::com::ObjectRef(other));
  EXPECT_EQ(timer->Tag().ToObject(), other);
  timer->Tag(std::string("text"));
  EXPECT_EQ(timer->Tag().ToText(), "text");
}

TEST(CTimer, MembersAnswerLateBoundCalls) {
  OnFreshThread([] {
    auto timer = std::make_shared<CTimer>();
    std::vector<platform::com::Variant> args{int32_t{kLong}};
    // The put uses "interval" and the get uses "Interval", and both reach the same property.
    // Interval(0) then stops the timer that the late-bound put started.
    timer->InvokeByName("interval", platform::com::InvokeKind::PropertyPut, args);
    EXPECT_EQ(timer->InvokeByName("Interval", platform::com::InvokeKind::PropertyGet, {}).ToLong(), kLong);
    timer->Interval(0);
  });
}

}  // namespace
