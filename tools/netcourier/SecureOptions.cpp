/*
 * Registers the https options on a CLI11 command, hands their parsed values to a Netcourier
 * object, and picks a default port from the scheme. AddSecureOptions must run before parsing and
 * ApplySecureOptions after it, because the latter only reads the SecureOptions that parsing
 * filled.
 */
#include "tools/netcourier/SecureOptions.h"

#include <CLI/CLI.hpp>

#include "netcourier/Netcourier.h"
#include "platform/com/TextForms.h"

namespace netcourier_cli {
namespace {

constexpr int kHttpPort = 80;
constexpr int kHttpsPort = 443;
constexpr std::string_view kSecureScheme = "https://";

}  // namespace

void AddSecureOptions(CLI::App& command, SecureOptions& options) {
  command.add_option("--cacert", options.caFile, "CA certificates (PEM) to check https servers against")
      ->check(CLI::ExistingFile);
  command.add_flag("-k,--insecure", options.insecure, "Check neither the certificate nor the host name");
  command.add_flag("--ssl2", options.ssl2, "Use the SSL 2.0 channel for https instead of TLS");
}

void ApplySecureOptions(netcourier::Netcourier& courier, const SecureOptions& options) {
  courier.CAFile(options.caFile);
  courier.CheckServer(!options.insecure);
  courier.SecureProtocol(options.ssl2 ? "SSL2" : "TLS");
}

// The library keeps 80 for callers that pass no port; the command knows the scheme.
int DefaultPortFor(const std::string& url) {
  return platform::com::LowerCase(url).starts_with(kSecureScheme) ? kHttpsPort : kHttpPort;
}

}  // namespace netcourier_cli
