// What every proxy conversation shares: one step's answer, and the interface the socket
// drives. A conversation does no I/O: the socket hands it what arrived and carries out
// the answer (send these bytes, wait for more, or the outcome).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/net/SocketAddress.h"

namespace netcourier {

// The errors every proxy kind shares.
inline constexpr int32_t kErrProxyUnreachable = 10051;
inline constexpr std::string_view kProxyUnreachable = "Unable to connect to Proxy";
inline constexpr int32_t kErrProxyRefused = 10061;
inline constexpr std::string_view kUnauthorizedProxyAccess = "Unauthorized Proxy access";

struct ProxyStep {
  enum class Kind { NeedMore, Send, TunnelReady, Failed };

  Kind kind = Kind::NeedMore;
  std::string bytes;   // Send: the bytes to send
  int32_t number = 0;  // Failed: the error number and text the caller receives
  std::string description;

  static ProxyStep NeedMore() { return {}; }
  static ProxyStep Send(std::string bytes) { return {Kind::Send, std::move(bytes), 0, {}}; }
  static ProxyStep Ready() { return {Kind::TunnelReady, {}, 0, {}}; }
  static ProxyStep Fail(int32_t number, std::string description) {
    return {Kind::Failed, {}, number, std::move(description)};
  }
};

class ProxyConversation {
 public:
  virtual ~ProxyConversation() = default;
  // The first request, once the connection to the proxy stands.
  virtual ProxyStep Start() = 0;
  // Takes one complete reply out of `received` (bytes after it stay there). With
  // `closed` the proxy has gone, and what arrived is judged as it is.
  virtual ProxyStep Receive(std::string& received, bool closed) = 0;
  // The outcome once Start or Receive raised instead of answering: the attempt ends.
  virtual ProxyStep Abandoned() { return ProxyStep::Fail(kErrProxyUnreachable, std::string(kProxyUnreachable)); }
};

// The target the tunnel leads to. `address` (IPv4, network byte order) or `ipv6Address`
// (its 16 bytes) is set when a SOCKS proxy receives an address resolved here instead of
// the name.
struct TunnelTarget {
  std::string host;
  int32_t port = 0;
  uint32_t address = 0;
  bool sendName = true;
  std::string ipv6Address;  // empty: the address is IPv4

  // The address resolved here, of either family, as the request will carry it.
  void TakeAddress(const platform::net::SocketAddress& resolved) {
    if (auto ipv4 = resolved.IPv4()) {
      address = *ipv4;
      ipv6Address.clear();
    } else {
      ipv6Address = resolved.Bytes();
    }
  }
};

// The two bytes of a port, high byte first.
inline std::string PortBytes(int32_t port) {
  return {static_cast<char>((port >> 8) & 0xFF), static_cast<char>(port & 0xFF)};
}

// The four bytes of an address held in network byte order.
inline std::string AddressBytes(uint32_t networkOrder) {
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &networkOrder, bytes.size());
  return bytes;
}

}  // namespace netcourier
