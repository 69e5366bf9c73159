// CSocket: where the proxy tunnel meets the socket. The tunnel negotiation itself is
// not built yet: a connection through a proxy reports that instead of connecting.
#include "netcourier/net/CSocket.h"
#include "platform/net/WinsockErrors.h"

namespace netcourier {

namespace {
// "Operation not supported.": reported until the tunnel exists.
constexpr int32_t kErrProxyUnavailable = platform::net::WSAEOPNOTSUPP;
constexpr std::string_view kProxyUnavailableText = "Proxy tunnelling is not available in this version.";
}  // namespace

void CSocket::PostProxyEvent() {
  if (TunnelReady) {
    RaiseEvent([](CSocketEvents& l) { l.OnConnect(); });
    return;
  }
  RaiseError(kErrProxyUnavailable, std::string(kProxyUnavailableText));
}

void CSocket::ParseProxyEvent(int32_t dataLen) {
  if (useProxy_ >= 1 && useProxy_ <= 4) {
    RecvBuffer.clear();  // a proxy's reply is never the caller's data
    return;
  }
  RaiseEvent([dataLen](CSocketEvents& l) { l.OnDataArrival(dataLen); });
}

}  // namespace netcourier
