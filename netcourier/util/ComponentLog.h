// The component's identity in error reports: its log file and its library name.
#pragma once

#include <string_view>

namespace netcourier {

// The log every handler of the component ends its chain with; beside the library file.
inline constexpr std::string_view ComponentLogFile() { return "Errors.txt"; }

// The library's file name without extension, as error sources name it.
inline constexpr std::string_view ComponentName() { return "Netcourier"; }

}  // namespace netcourier
