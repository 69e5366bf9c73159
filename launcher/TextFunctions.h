// The runtime's text functions as the launcher's modules use them.
#pragma once

#include <string>
#include <string_view>

namespace qartodeck {

// Trim: without the blanks (spaces) at both ends.
std::string Trim(std::string_view text);

}  // namespace qartodeck
