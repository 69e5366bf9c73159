/*
 * Implements the periodic timer's properties and its event over MTimer, which creates, destroys
 * and resets the system timer. Setting Interval goes through ApplyInterval, which returns an
 * outcome instead of raising, so Interval can adjust state before it raises. PulseTimer counts
 * ticks and raises Timer to the listener if it still exists. Members is the dispatch table that
 * maps each property and method name and id to a call on the object.
 */
#include "netcourier/util/CTimer.h"

#include <limits>

#include "errors/HuntERR31.h"
#include "netcourier/util/ComponentLog.h"
#include "netcourier/util/MTimer.h"
#include "netcourier/util/UtilErrors.h"
#include "platform/err/ErrObject.h"

namespace netcourier {

using platform::ErrorSteps;
using platform::com::Arguments;
using platform::com::InvokeKind;
using platform::com::Variant;
using platform::com::VarType;

// Destroying stops the timer through Interval(0), and any failure is logged instead of leaving the
// destructor.
CTimer::~CTimer() {
  try {
    ErrorSteps step;
    step = 10;
    Interval(0);
  } catch (...) {
    HuntERR31::ErrorInExit("CTimer.Class_Terminate", {}, ComponentLogFile());
  }
}

void CTimer::Interval(int32_t value) {
  // Unregistering may drop every other reference to this timer.
  const auto self = weak_from_this().lock();
  switch (ApplyInterval(value)) {
    case IntervalOutcome::Done: return;
    case IntervalOutcome::DestroyFailed: RaiseUtilError(UtilError::TimerFailure, "CTimer.Interval");
    case IntervalOutcome::CreateFailed:
      // A timer that could not start is left stopped, so it never claims a system timer.
      interval_ = 0;
      timerId_ = 0;
      RaiseUtilError(UtilError::CantCreateTimer, "CTimer.Interval");
  }
}

CTimer::IntervalOutcome CTimer::ApplyInterval(int32_t value) {
  try {
    ErrorSteps step;
    step = 10;
    // Zero or negative stops the timer. One already stopped needs nothing; otherwise both counters
    // are cleared before the system timer is destroyed.
    if (value <= 0) {
      if (interval_ <= 0) return IntervalOutcome::Done;
      interval_ = 0;
      pulseCount_ = 0;
      step = 20;
      return MTimer::TimerDestroy(*this) ? IntervalOutcome::Done : IntervalOutcome::DestroyFailed;
    }
    step = 30;
    pulseCount_ = 0;
    // Setting the running interval again only restarts the pulse count at 0, and no system timer
    // is recreated.
    if (value == interval_) return IntervalOutcome::Done;
    step = 40;
    // Changing a running interval destroys the old system timer first: going from 500 to 1000
    // destroys, then creates.
    if (interval_ != 0 && !MTimer::TimerDestroy(*this)) return IntervalOutcome::DestroyFailed;
    step = 50;
    // This shared pointer is what TimerCreate is handed, so the timer table can hold the timer
    // while it runs.
    const auto self = SharedSelf();
    interval_ = value;
    return MTimer::TimerCreate(self) ? IntervalOutcome::Done : IntervalOutcome::CreateFailed;
  } catch (...) {
    RaiseUtilError(UtilError::TimerFailure, std::string(ComponentName()) + ".CTimer");
  }
}

void CTimer::PulseTimer() {
  try {
    ErrorSteps step;
    step = 10;
    const auto self = weak_from_this().lock();  // a handler may release this timer
    // The check comes before the increment, so at the largest int32_t the count raises an overflow
    // instead of wrapping to a negative value.
    if (pulseCount_ == std::numeric_limits<int32_t>::max()) {
      platform::Raise(platform::kErrOverflow, "CTimer.PulseTimer");
    }
    ++pulseCount_;
    step = 20;
    // The listener is locked for this call only; if it has gone, the count still advances but no
    // event is raised.
    if (const auto listener = listener_.lock()) listener->Timer(pulseCount_);
  } catch (...) {
    HuntERR31::ErrorInExit("CTimer.PulseTimer", {}, ComponentLogFile());
  }
}

// Returns an empty Variant, so the dispatch entry for ResetTimer has a value to hand back.
Variant CTimer::ResetTimer() {
  MTimer::TimerReset(*this);
  return {};
}

Variant CTimer::Tag() const {
  Variant result;
  try {
    ErrorSteps step;
    step = 10;
    result = tag_;
  } catch (...) {
    HuntERR31::ErrorInExit("CTimer.Tag", {}, ComponentLogFile());
  }
  return result;
}

void CTimer::Tag(const Variant& Value) {
  try {
    ErrorSteps step;
    step = 10;
    tag_ = Value;
  } catch (...) {
    HuntERR31::ErrorInExit("CTimer.Tag(Value)", {Value}, ComponentLogFile());
  }
}

// Property get and put share an id: Interval has two entries under 1, and Tag has two under 4.
std::span<const platform::com::Member<CTimer>> CTimer::Members() {
  using M = platform::com::Member<CTimer>;
  static const M members[] = {
      {"Interval", 1, InvokeKind::PropertyGet, {}, [](CTimer& t, Arguments&) { return Variant(t.Interval()); }},
      {"Interval",
       1,
       InvokeKind::PropertyPut,
       {platform::com::Required(VarType::Long)},
       [](CTimer& t, Arguments& a) { return t.Interval(a[0].ToLong()), Variant(); }},
      {"PulseTimer", 2, InvokeKind::Method, {}, [](CTimer& t, Arguments&) { return t.PulseTimer(), Variant(); }},
      {"ResetTimer", 3, InvokeKind::Method, {}, [](CTimer& t, Arguments&) { return t.ResetTimer(); }},
      {"Tag", 4, InvokeKind::PropertyGet, {}, [](CTimer& t, Arguments&) { return t.Tag(); }},
      {"Tag",
       4,
       InvokeKind::PropertyPut,
       {platform::com::Required()},
       [](CTimer& t, Arguments& a) { return t.Tag(a[0]), Variant(); }},
  };
  return members;
}

}  // namespace netcourier
