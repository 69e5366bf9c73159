// The port a user writes in an address ("http://host:8080/x"). The object connects to
// it by itself; the command reads it only to check its range and to pass it as the Port
// argument, which the object reports back in OnCompleted.
#pragma once

#include <optional>
#include <string>

namespace netcourier_cli {

// The port as written, not yet checked for its range; none when the address has none.
std::optional<long> PortWrittenIn(const std::string& url);

// "user:password" into its two parts; without ":" the whole text is the user.
std::pair<std::string, std::string> SplitCredentials(const std::string& userAndPassword);

}  // namespace netcourier_cli
