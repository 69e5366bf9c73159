/*
 * Converts numbers, currency amounts and date serials to US English text and reads such text back,
 * with ASCII-only letter case helpers. Output goes through GeneralText for floating values,
 * CurrencyText for scaled integers and DateText for serials counted in days from kDayZero.
 * ParseNumber rewrites input into the plain form from_chars reads, or hands '&' forms to
 * ParseRadix. ParseDate splits a date token from a time and combines DaySerial with DayFraction.
 * No state is kept, so calls may come in any order.
 */
#include "platform/com/TextForms.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/com/TextFunctions.h"
#include "platform/err/ErrObject.h"

namespace platform::com {
namespace {

using namespace std::chrono;

// Serial 0. DaySerial subtracts it and DateText adds day counts to it, so a serial is a signed day
// count from here.
constexpr sys_days kDayZero = sys_days{year{1899} / December / 30};
constexpr int32_t kSecondsPerDay = 86400;

char LowerLetter(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameLetter(char a, char b) { return LowerLetter(a) == LowerLetter(b); }

// Shortest text of `value` with `digits` significant digits, exponent letter in capitals.
std::string GeneralText(double value, int digits) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
  std::string text(buffer, ec == std::errc{} ? end : buffer);
  for (char& c : text) c = UpperCase(c);
  if (text == "-0") return "0";
  return text;
}

std::optional<uint64_t> ParseUnsigned(std::string_view digits, int base) {
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // Empty text, any sign, trailing characters such as "12x" and values beyond uint64 all fail,
  // because from_chars takes no sign for an unsigned type and the end check rejects leftovers.
  if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// "&H..." or "&O...": a 32-bit integer, so "&HFFFFFFFF" is -1.
std::optional<double> ParseRadix(std::string_view text) {
  const char kind = UpperCase(text[1]);
  const int base = kind == 'H' ? 16 : kind == 'O' ? 8 : 0;
  if (base == 0) return std::nullopt;
  const auto value = ParseUnsigned(text.substr(2), base);
  // Values above 32 bits fail; the rest are reinterpreted as signed, so "&H8000" is 32768 but
  // "&H80000000" is -2147483648.
  if (!value || *value > UINT32_MAX) return std::nullopt;
  return static_cast<int32_t>(static_cast<uint32_t>(*value));
}

// The number in the plain form from_chars reads ("-1234.5e7"); empty when it is none.
std::string PlainNumber(std::string_view text) {
  // Builds a copy with the plus sign and thousands commas dropped and D or E turned into e, so
  // "+1,234.5D3" becomes "1234.5e3". Any character left over makes the whole text no number.
  std::string plain;
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') plain += '-';
    ++i;
  }
  size_t digits = 0;
  for (; i < text.size() && (IsDigit(text[i]) || (text[i] == ',' && digits > 0)); ++i) {
    if (text[i] != ',') plain += text[i], ++digits;
  }
  if (i < text.size() && text[i] == '.') {
    plain += text[i++];
    for (; i < text.size() && IsDigit(text[i]); ++i) plain += text[i], ++digits;
  }
  if (digits == 0) return {};
  if (i < text.size() && std::string_view("EeDd").find(text[i]) != std::string_view::npos) {
    plain += 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) plain += text[i++];
    size_t exponentDigits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) plain += text[i], ++exponentDigits;
    if (exponentDigits == 0) return {};
  }
  return i == text.size() ? plain : std::string{};
}

// from_chars leaves the value alone when it is out of range: tell underflow from overflow.
double OutOfRange(std::string_view plain) {
  // With an exponent, its sign alone decides. Without one, the value is tiny when the first
  // nonzero digit stands after the point, as in a very long "0.000...1". A text with no point
  // makes find('.') npos, so it counts as huge.
  const size_t e = plain.find('e');
  const bool tiny = e != std::string_view::npos ? plain.substr(e + 1).starts_with('-')
                                                : plain.find_first_of("123456789") > plain.find('.');
  if (tiny) return 0.0;
  return plain.starts_with('-') ? -HUGE_VAL : HUGE_VAL;
}

std::optional<int> Field(std::string_view digits) {
  if (digits.size() > 4) return std::nullopt;
  const auto value = ParseUnsigned(digits, 10);
  return value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
}

std::optional<double> DaySerial(std::string_view text) {
  const bool iso = text.find('-') != std::string_view::npos;
  const auto parts = Split(text, iso ? '-' : '/');
  if (parts.size() != 3) return std::nullopt;
  // Any hyphen selects year-month-day order, otherwise month/day/year. Years below 100 then fail,
  // so a two-digit year is no date, and date.ok() rejects days a month lacks, such as 2/30.
  const auto y = Field(parts[iso ? 0 : 2]), m = Field(parts[iso ? 1 : 0]), d = Field(parts[iso ? 2 : 1]);
  if (!y || !m || !d || *y < 100) return std::nullopt;
  const year_month_day date{year{*y}, month{static_cast<unsigned>(*m)}, day{static_cast<unsigned>(*d)}};
  if (!date.ok()) return std::nullopt;
  return static_cast<double>((sys_days{date} - kDayZero).count());
}

// The time of day as a fraction of a day.
std::optional<double> DayFraction(std::string_view text) {
  int meridiem = 0;  // 0 none, 1 AM, 2 PM
  if (text.size() >= 2) {
    const std::string_view suffix = text.substr(text.size() - 2);
    meridiem = SameNoCase(suffix, "AM") ? 1 : SameNoCase(suffix, "PM") ? 2 : 0;
    if (meridiem != 0) text = TrimBlanks(text.substr(0, text.size() - 2));
  }
  const auto parts = Split(text, ':');
  if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
  auto h = Field(parts[0]), m = Field(parts[1]), s = parts.size() == 3 ? Field(parts[2]) : 0;
  if (!h || !m || !s || *m > 59 || *s > 59) return std::nullopt;
  if (meridiem != 0) {
    // With AM or PM the hour must be 1 to 12, and 12 becomes 0 before PM adds 12. So "1:30 PM" is
    // hour 13, giving 48600/86400 = 0.5625 of a day.
    if (*h < 1 || *h > 12) return std::nullopt;
    *h = *h % 12 + (meridiem == 2 ? 12 : 0);
  }
  if (*h > 23) return std::nullopt;
  return (*h * 3600 + *m * 60 + *s) / static_cast<double>(kSecondsPerDay);
}

}  // namespace

std::string DoubleText(double value) { return GeneralText(value, 15); }

// The float widens to double, and 7 digits hide the widening, so 0.1f prints "0.1" rather than
// 0.100000001490116.
std::string SingleText(float value) { return GeneralText(value, 7); }

std::string CurrencyText(int64_t scaled) {
  const uint64_t magnitude = scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  std::string text = (scaled < 0 ? "-" : "") + std::to_string(magnitude / 10000);
  // Adding 10000 and dropping the leading 1 pads the decimals to four digits. For -12345 that
  // gives "-1" and "2345", so "-1.2345"; 15000 gives "5000", trimmed to "1.5"; 20000 gives plain
  // "2".
  std::string fraction = std::to_string(10000 + magnitude % 10000).substr(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

// Day -657434 is 1/1/100 and day 2958465 12/31/9999; the time of a day before day 0
// counts away from zero, so -657434.5 is still 1/1/100.
bool InDateRange(double serial) { return serial > -657435.0 && serial < 2958466.0; }

std::string DateText(double serial) {
  if (!InDateRange(serial)) Raise(kErrOverflow, "");
  // trunc moves toward zero and fabs drops the sign, so the time is measured from the day's start
  // on both sides of day 0. For example, -1.25 is day -1 at 6:00:00 AM.
  auto dayNumber = static_cast<int32_t>(std::trunc(serial));
  auto seconds = static_cast<int32_t>(std::lround(std::fabs(serial - dayNumber) * kSecondsPerDay));
  // A fraction within half a second of the next day rounds to 86400 seconds; the carry moves the
  // day number up by one and sets the time to midnight.
  if (seconds == kSecondsPerDay) seconds = 0, ++dayNumber;

  const int hour = seconds / 3600;
  char time[32];
  std::snprintf(time, sizeof time, "%d:%02d:%02d %s", hour % 12 == 0 ? 12 : hour % 12, seconds / 60 % 60, seconds % 60,
                hour < 12 ? "AM" : "PM");
  if (dayNumber == 0) return time;

  const year_month_day date{kDayZero + days{dayNumber}};
  char text[64];
  std::snprintf(text, sizeof text, "%u/%u/%04d", static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(date.year()));
  return seconds == 0 ? std::string(text) : std::string(text) + " " + time;
}

std::optional<double> ParseNumber(std::string_view text) {
  text = TrimBlanks(text);
  if (text.size() > 2 && text[0] == '&') return ParseRadix(text);
  const std::string plain = PlainNumber(text);
  if (plain.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  // Out-of-range text such as "1E400" gives an infinity and "1E-400" gives 0 instead of failing.
  if (ec == std::errc::result_out_of_range) return OutOfRange(plain);
  if (ec != std::errc{} || end != plain.data() + plain.size()) return std::nullopt;
  return value;
}

std::optional<double> ParseDate(std::string_view text) {
  text = TrimBlanks(text);
  const size_t blank = text.find(' ');
  const std::string_view first = text.substr(0, blank);
  if (first.find_first_of("/-") == std::string_view::npos) return DayFraction(text);

  const auto dayPart = DaySerial(first);
  const auto timePart =
      blank == std::string_view::npos ? std::optional<double>(0.0) : DayFraction(TrimBlanks(text.substr(blank)));
  if (!dayPart || !timePart) return std::nullopt;
  // For a negative day the time is subtracted, matching DateText, which counts the time away from
  // zero before day 0.
  return *dayPart < 0 ? *dayPart - *timePart : *dayPart + *timePart;
}

char UpperCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), LowerLetter);
  return lower;
}

bool SameNoCase(std::string_view a, std::string_view b) { return std::ranges::equal(a, b, SameLetter); }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return SameNoCase(text.substr(0, prefix.size()), prefix);
}

std::size_t FindNoCase(std::string_view text, std::string_view what, std::size_t start) {
  if (start > text.size()) return std::string_view::npos;
  const std::string_view rest = text.substr(start);
  // The iterator form: Clang 14 cannot instantiate libstdc++ 12's ranges::subrange.
  const auto found = std::search(rest.begin(), rest.end(), what.begin(), what.end(), SameLetter);
  // std::search returns the range's start for an empty pattern even when the rest is empty, so the
  // emptiness check keeps that case from reading as not found.
  if (found == rest.end() && !what.empty()) return std::string_view::npos;
  return start + static_cast<std::size_t>(found - rest.begin());
}

}  // namespace platform::com
