// Builds the layers a request's connection is made of from the request's settings, handed
// down once: the socket at the bottom, the proxy tunnel above it when a proxy is named,
// the secure channel on top for an https address.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "netcourier/ProxyKind.h"
#include "netcourier/net/Connection.h"
#include "netcourier/net/ProxyTunnelConnection.h"
#include "netcourier/secure/SecureProtocol.h"

namespace netcourier {

struct ConnectionSettings {
  ProxyKind useProxy = ProxyKind::Direct;
  ProxyServer proxy;
  bool proxyRemoteDNS = false;
  int32_t ipResolve = 0;                           // CSocket's IPResolve
  int16_t connectTimeout = 30;                     // seconds; for a secure channel the handshake's too
  std::optional<SecureChannelKind> secureChannel;  // none: the setting names no channel
  std::string caFile;
  bool checkServer = true;
};

// None for a secure protocol this component does not speak.
std::shared_ptr<Connection> StackConnection(const ConnectionSettings& settings, bool secure);

}  // namespace netcourier
