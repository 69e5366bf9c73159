// The local time for code that may not call localtime_r (a signal handler): the clock
// plus the offset from UTC that was read beforehand, in normal code.
#pragma once

namespace platform {

struct CivilTime {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Reads the time zone's present offset from UTC for LocalTimeNow; the fault watchdog
// calls it again each minute, so a change to or from summer time shows within one.
void RefreshLocalOffset();

// The local time from the clock and the last offset read. Async-signal-safe.
CivilTime LocalTimeNow() noexcept;

}  // namespace platform
