// The command's proxy options, as curl has them: -x/--proxy with a scheme naming the
// proxy kind, -U/--proxy-user, --proxy-domain, --proxy-ntlm, --noproxy, and the
// environment (http_proxy, https_proxy, all_proxy, no_proxy) when -x is absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "netcourier/ProxyKind.h"

namespace CLI {
class App;
}

namespace netcourier {
class Netcourier;
}

namespace netcourier_cli {

struct ProxyOptions {
  std::string proxy;  // [scheme://][user:password@]host[:port]
  std::string user;   // USER:PASSWORD
  std::string domain;
  bool ntlm = false;
  std::optional<std::string> noProxy;  // overrides no_proxy
};

void AddProxyOptions(CLI::App& command, ProxyOptions& options);

// What the request object is given: UseProxy, ProxyRemoteDNS and ProxySetting.
struct ProxyChoice {
  netcourier::ProxyKind kind = netcourier::ProxyKind::Direct;
  bool remoteDNS = false;
  std::string host;
  int32_t port = 0;
  std::string user;
  std::string password;
};

// The proxy for a request to `url`; kind Direct for none. None, with `error` set, for a
// proxy address with a scheme this command does not know.
std::optional<ProxyChoice> ChooseProxy(const ProxyOptions& options, const std::string& url, std::string& error);

// Whether the host of `url` is in the comma-separated list (a name matches itself and
// the names below it; "*" matches all).
bool BypassesProxy(const std::string& list, const std::string& url);

// Hands the choice to the object; false (after a message) for an unknown scheme.
bool ApplyProxy(netcourier::Netcourier& courier, const ProxyOptions& options, const std::string& url);

}  // namespace netcourier_cli
