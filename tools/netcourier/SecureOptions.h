// The command's options for https addresses, and their default port.
#pragma once

#include <string>

namespace CLI {
class App;
}
namespace netcourier {
class Netcourier;
}

namespace netcourier_cli {

struct SecureOptions {
  std::string caFile;     // --cacert
  bool insecure = false;  // -k: no certificate or host name check, as curl
  bool ssl2 = false;      // --ssl2: the SSL 2.0 channel instead of TLS
};

void AddSecureOptions(CLI::App& command, SecureOptions& options);
void ApplySecureOptions(netcourier::Netcourier& courier, const SecureOptions& options);

// The port of an address that names none, when -p does not either: 443 for https, else 80.
int DefaultPortFor(const std::string& url);

}  // namespace netcourier_cli
