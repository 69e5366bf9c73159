// MTimer: the thread's table of running CTimers behind their system timers. Each
// thread has 100 slots; a slot holds a counted reference, so a running timer lives
// until its Interval is set to 0 (or the thread ends).
#pragma once

#include <cstdint>
#include <memory>

namespace netcourier {
class CTimer;
}

namespace MTimer {

inline constexpr int kSlotCount = 100;

// Starts the timer's system timer with its Interval and registers the timer.
bool TimerCreate(const std::shared_ptr<netcourier::CTimer>& Timer);
// Kills the system timer with the timer's TimerID and empties its slot.
bool TimerDestroy(netcourier::CTimer& Timer);
// Restarts the countdown of the timer's system timer with its current Interval.
void TimerReset(netcourier::CTimer& Timer);
// What the system timers call on each tick.
void TimerProc(uint32_t timerId);

// The highest slot number used on this thread so far; it never decreases.
uint16_t HighestSlotUsed();

}  // namespace MTimer
