// The runtime's text functions the system's code calls: IsDigit, Trim, Split and Replace.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::com {

// A decimal digit 0 to 9, whatever the locale.
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Trim: without the spaces at both ends.
std::string Trim(std::string_view text);

// Without the blanks (spaces and tabs) at both ends, as number, date and profile texts
// are read.
std::string_view TrimBlanks(std::string_view text);

// Split: the pieces between the separators; an empty text gives one empty piece.
std::vector<std::string_view> Split(std::string_view text, char separator);

// Replace: every occurrence of `from` (not empty) replaced by `to`, scanning left to right.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

}  // namespace platform::com
