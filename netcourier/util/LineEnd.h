// The line end of the network protocols and of texts built with CRLF.
#pragma once

#include <string_view>

namespace netcourier {

inline constexpr std::string_view kCrLf = "\r\n";

}  // namespace netcourier
