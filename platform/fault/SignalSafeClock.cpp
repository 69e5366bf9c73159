/*
 * Computes local time without localtime_r. RefreshLocalOffset stores the zone's UTC offset in an
 * atomic from normal code. LocalTimeNow adds that offset to the real-time clock and splits the
 * seconds into a date and time by arithmetic alone.
 */
#include "platform/fault/SignalSafeClock.h"

#include <atomic>
#include <cstdint>
#include <ctime>

namespace platform {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

std::atomic<long> localOffsetSeconds{0};

// The calendar date of a day count since 1970-01-01 (the proleptic Gregorian calendar,
// in eras of 400 years).
CivilTime DateOfDay(int64_t days) {
  // For example, day 0 gives era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306 and monthIndex
  // 10. That yields day 1, month 1 and year 369 + 1600 + 1 = 1970.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;  // March is 0
  CivilTime date;
  date.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  date.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  date.year = static_cast<int>(yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0));
  return date;
}

}  // namespace

void RefreshLocalOffset() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) != nullptr) localOffsetSeconds.store(local.tm_gmtoff);
}

CivilTime LocalTimeNow() noexcept {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t seconds = static_cast<int64_t>(now.tv_sec) + localOffsetSeconds.load();
  int64_t days = seconds / kSecondsPerDay;
  int64_t secondOfDay = seconds % kSecondsPerDay;
  // Division truncates toward zero, so a time before the epoch needs this step. For -1 second it
  // gives days -1 and second 86399, which is 1969-12-31 23:59:59.
  if (secondOfDay < 0) {
    secondOfDay += kSecondsPerDay;
    --days;
  }
  CivilTime time = DateOfDay(days);
  time.hour = static_cast<int>(secondOfDay / 3600);
  time.minute = static_cast<int>(secondOfDay / 60 % 60);
  time.second = static_cast<int>(secondOfDay % 60);
  return time;
}

}  // namespace platform
