// The component's identity in error reports: its log file and its library name.
#pragma once

#include <cstdlib>
#include <string_view>

namespace netcourier {

// The log every handler of the component ends its chain with: the file that
// NETCOURIER_ERROR_LOG names, else "Errors.txt" beside the library file. Read at each
// report, so a host may set it after loading the component.
inline std::string_view ComponentLogFile() {
  const char* named = std::getenv("NETCOURIER_ERROR_LOG");
  return named != nullptr && *named != '\0' ? std::string_view(named) : std::string_view("Errors.txt");
}

// The library's file name without extension, as error sources name it.
inline constexpr std::string_view ComponentName() { return "Netcourier"; }

}  // namespace netcourier
