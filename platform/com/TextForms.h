// The ordinary text forms of numbers and dates, both ways, as the runtime's CStr and
// its text-to-number and text-to-date conversions use them; and letter case, which
// names and words of these forms ignore.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::com {

// The forms are those of US English on every machine: reports and data read alike everywhere.

// 15 significant digits for a double, 7 for a single; exponent form ("1E+20",
// "1E-05") beyond what fits, like printf's %G.
std::string DoubleText(double value);
std::string SingleText(float value);

// A currency amount: its 64-bit scaled value with up to four decimals, no exponent.
std::string CurrencyText(int64_t scaled);

// Whether a date serial lies in the calendar's range, 1/1/100 to 12/31/9999.
bool InDateRange(double serial);

// A date serial as "M/D/YYYY h:mm:ss AM"; the date alone at midnight, the time alone
// on day 0. Outside the calendar's range: 6 "Overflow".
std::string DateText(double serial);

// Reads a number: blanks around, a sign, digits with thousands commas, a decimal
// point, an exponent with E or D; or "&H" / "&O" with a 32-bit integer. A value out
// of the double's range gives an infinity. nullopt when the text is no number.
std::optional<double> ParseNumber(std::string_view text);

// Reads "M/D/YYYY" or "YYYY-MM-DD", or a time "h:mm[:ss][ AM|PM]", or a date and a
// time separated by a blank. nullopt when the text is no date.
std::optional<double> ParseDate(std::string_view text);

// Letter case is that of the ASCII letters, whatever the locale; every other byte
// compares as itself.
char UpperCase(char c);
std::string LowerCase(std::string_view text);
bool SameNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// InStr with text comparison: where `what` first stands in `text` at or after `start`,
// letter case aside; npos when it does not.
std::size_t FindNoCase(std::string_view text, std::string_view what, std::size_t start = 0);

}  // namespace platform::com
