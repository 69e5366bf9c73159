// Builds the layers a request's connection is made of from the request's settings, handed
// down once: the socket at the bottom, the proxy tunnel above it when a proxy is named,
// the secure channel for an https address, and a stream of a shared HTTP/2 session on top
// when HTTP/2 is offered, or known to be spoken by a plain http server.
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
  bool offerHttp2 = false;           // a TLS channel offers "h2" before "http/1.1" and carries HTTP/2 when agreed
  bool http2PriorKnowledge = false;  // a plain connection speaks HTTP/2 from its first byte
  bool keepAlive = false;            // an HTTP/2 session the request leaves last stays idle for the pool's limit
};

// None for a secure protocol this component does not speak.
std::shared_ptr<Connection> StackConnection(const ConnectionSettings& settings, bool secure);

}  // namespace netcourier
