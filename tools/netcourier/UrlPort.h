// The port a user writes in an address ("http://host:8080/x"), and the address without
// it: a proxy is given as host and port apart. A request's address goes whole to the
// object, which connects to a port written in it.
#pragma once

#include <optional>
#include <string>

namespace netcourier_cli {

struct AddressAndPort {
  std::string url;           // the address without ":port"
  std::optional<long> port;  // as written, not yet checked for its range
};

AddressAndPort SplitPort(const std::string& url);

// "user:password" into its two parts; without ":" the whole text is the user.
std::pair<std::string, std::string> SplitCredentials(const std::string& userAndPassword);

}  // namespace netcourier_cli
