// Builds the layers a request's connection is made of from the request's settings, handed
// down once: the socket (with its proxy tunnel) at the bottom, the secure channel above it
// for an https address.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "netcourier/ProxyKind.h"
#include "netcourier/net/Connection.h"
#include "netcourier/secure/SecureProtocol.h"

namespace netcourier {

struct ProxyServer {
  std::string host;
  int32_t port = 0;
  std::string user;
  std::string password;
  std::string domain;
};

struct ConnectionSettings {
  ProxyKind useProxy = ProxyKind::Direct;
  ProxyServer proxy;
  bool proxyRemoteDNS = false;
  int32_t ipResolve = 0;  // CSocket's IPResolve
  int16_t connectTimeout = 30;                     // seconds; for a secure channel the handshake's too
  std::optional<SecureChannelKind> secureChannel;  // none: the setting names no channel
  std::string caFile;
  bool checkServer = true;
};

// None for a secure protocol this component does not speak.
std::shared_ptr<Connection> StackConnection(const ConnectionSettings& settings, bool secure);

}  // namespace netcourier
