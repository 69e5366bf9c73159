#include "netcourier/net/Socks4Tunnel.h"

#include <algorithm>
#include <utility>

#include "platform/net/WinsockErrors.h"

namespace netcourier {

namespace {

constexpr char kVersion = 4;
constexpr char kConnect = 1;
constexpr unsigned char kGranted = 90;
constexpr size_t kReplyLength = 8;
// 0.0.0.1: the version 4a mark that a name follows the user id.
constexpr std::string_view kNameFollows{"\0\0\0\1", 4};
// The request holds 4 address bytes: an IPv6 address is refused before anything is sent,
// with the number a direct connection gives an address of a family it cannot use.
constexpr std::string_view kIPv6NotCarried =
    "SOCKS 4 proxy: cannot carry an IPv6 address (SOCKS 4a lets the proxy resolve the name)";

}  // namespace

Socks4Tunnel::Socks4Tunnel(TunnelTarget target, std::string userId)
    : target_(std::move(target)), userId_(std::move(userId)) {}

ProxyStep Socks4Tunnel::Start() {
  if (!target_.sendName && !target_.ipv6Address.empty()) {
    state_ = State::Done;
    return ProxyStep::Fail(platform::net::WSAEAFNOSUPPORT, std::string(kIPv6NotCarried));
  }
  std::string request{kVersion, kConnect};
  request += PortBytes(target_.port);
  request += target_.sendName ? std::string(kNameFollows) : AddressBytes(target_.address);
  request += userId_;
  request += '\0';
  if (target_.sendName) {
    request += target_.host;
    request += '\0';
  }
  state_ = State::AwaitingReply;
  return ProxyStep::Send(std::move(request));
}

ProxyStep Socks4Tunnel::Receive(std::string& received, bool closed) {
  if (state_ != State::AwaitingReply) return ProxyStep::NeedMore();
  if (received.size() < kReplyLength && !closed) return ProxyStep::NeedMore();
  state_ = State::Done;
  const bool granted = received.size() > 1 && static_cast<unsigned char>(received[1]) == kGranted;
  received.erase(0, std::min(received.size(), kReplyLength));
  if (granted) return ProxyStep::Ready();
  return ProxyStep::Fail(kErrProxyRefused, std::string(kUnauthorizedProxyAccess));
}

}  // namespace netcourier
