// The runtime's text functions as the launcher's modules use them. Letter case is
// compared for the ASCII letters; every other byte compares as itself.
#pragma once

#include <string>
#include <string_view>

namespace qartodeck {

// Trim: without the blanks (spaces) at both ends.
std::string Trim(std::string_view text);

// LCase.
std::string LCase(std::string_view text);

// InStr with text comparison: the position of the first occurrence of what in text at
// or after start, letter case aside; npos when there is none.
std::size_t FindNoCase(std::string_view text, std::string_view what, std::size_t start = 0);

bool SameTextNoCase(std::string_view a, std::string_view b);

}  // namespace qartodeck
