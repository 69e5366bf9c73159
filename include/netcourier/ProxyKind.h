// The kinds of proxy a request reaches its server through: the numbers of Netcourier's
// UseProxy property (and of the socket's), which keeps them as a 32-bit value.
#pragma once

#include <cstdint>

namespace netcourier {

enum class ProxyKind : int32_t {
  Direct = 0,     // no proxy: straight to the server
  HttpBasic = 1,  // an HTTP proxy's CONNECT tunnel; Basic credentials when ProxySetting gives a user and password
  Socks4 = 2,     // SOCKS 4; SOCKS 4a (the proxy looks the name up) with ProxyRemoteDNS
  Socks5 = 3,     // SOCKS 5, with user name and password when given; the name sent as for SOCKS 4a
  HttpNtlm = 4,   // an HTTP proxy's CONNECT tunnel with NTLM authentication (user, password, domain)
};
// Any other number is kept as it was set: the connection goes to the proxy, which is asked nothing.

// One of the four kinds above: neither Direct nor a number of no kind.
constexpr bool IsProxy(ProxyKind kind) { return kind >= ProxyKind::HttpBasic && kind <= ProxyKind::HttpNtlm; }

}  // namespace netcourier
