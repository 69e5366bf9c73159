// CTimer: a periodic timer with an event. The owner sets Interval in milliseconds and
// receives Timer on every tick, delivered by the thread's message pump, until it sets
// Interval to 0.
//
// Made with std::make_shared: while it runs, the thread's timer table holds it too, so
// an owner that releases a running timer leaves it ticking until Interval is set to 0.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/com/Dispatchable.h"
#include "platform/com/Variant.h"
#include "platform/loop/MessageLoop.h"

namespace netcourier {

struct CTimerEvents {
  virtual ~CTimerEvents() = default;
  virtual void Timer(int32_t /*pulseCount*/) {}
};

class CTimer : public platform::com::Dispatchable<CTimer> {
 public:
  CTimer() : Dispatchable("CTimer") {}
  ~CTimer() override;

  int32_t Interval() const { return interval_; }
  // Raises 0x800447E1 when no system timer can be had, 0x800447E2 on other failures.
  void Interval(int32_t value);

  // Raises Timer at once, inside the call, with the next pulse count.
  void PulseTimer();
  // Restarts the countdown of the running timer with the current Interval.
  platform::com::Variant ResetTimer();

  platform::com::Variant Tag() const;
  void Tag(const platform::com::Variant& Value);

  // For the library only: the running system timer, 0 when none.
  uint32_t TimerID() const { return timerId_; }
  void TimerID(uint32_t Value) { timerId_ = Value; }

  platform::WindowHandle hWnd() const { return hWnd_; }
  void hWnd(platform::WindowHandle Value) { hWnd_ = Value; }

  // The listener is not owned: a listener that has gone receives nothing.
  void Advise(std::weak_ptr<CTimerEvents> listener) { listener_ = std::move(listener); }
  void Unadvise() { listener_.reset(); }

  static std::span<const platform::com::Member<CTimer>> Members();

 private:
  enum class IntervalOutcome { Done, DestroyFailed, CreateFailed };
  IntervalOutcome ApplyInterval(int32_t value);

  int32_t pulseCount_ = 0;
  int32_t interval_ = 0;
  uint32_t timerId_ = 0;
  platform::com::Variant tag_;
  platform::WindowHandle hWnd_ = 0;
  std::weak_ptr<CTimerEvents> listener_;
};

}  // namespace netcourier
