// CSocket: where the proxy tunnel meets the socket. The conversation of each proxy kind
// lives in a file of its own and the driver shared with the tunnel layer runs it; the
// socket only moves bytes between it and the wire and turns its outcome into events.
#include "errors/HuntERR31.h"
#include "netcourier/net/CSocket.h"
#include "netcourier/util/CTimer.h"
#include "netcourier/util/ComponentLog.h"
#include "platform/err/ErrObject.h"

namespace netcourier {

namespace ws = platform::net;

void CSocket::PostProxyEvent() {
  try {
    platform::ErrorSteps step;
    step = 10;
    if (TunnelReady) {
      RaiseEvent([](CSocketEvents& l) { l.OnConnect(); });
      return;
    }
    step = 20;
    TunnelTarget target{remoteHost_, remotePort_, 0, proxyRemoteDNS_, {}};
    // The blocking look-up of an address resolved here: the one call that blocks by design.
    if (!proxyRemoteDNS_ && (useProxy_ == ProxyKind::Socks4 || useProxy_ == ProxyKind::Socks5)) {
      target.TakeAddress(TunnelTargetAddress(remoteHost_));
    }
    proxyDriver_.Begin({useProxy_, agent_, ProxyUser, ProxyPassword, HasProxyCredentials, SecSequence}, target);
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.PostProxyEvent", {}, ComponentLogFile());
    proxyDriver_.Abandon();
  }
}

// A literal is carried as written. A name with an IPv4 address is carried as that address,
// as before IPv6 (the families asked for permitting); its IPv6 address only when it has no
// IPv4 one or only IPv6 is asked for. A name not found is 255.255.255.255, as ever.
ws::SocketAddress CSocket::TunnelTargetAddress(const std::string& hostName) {
  if (auto literal = ws::SocketAddress::Parse(hostName)) return *literal;
  const ws::LookupFamilies families = LookupFamilies();
  constexpr uint32_t kNotFound = 0xFFFFFFFF;
  if (families != ws::LookupFamilies::IPv6Only) {
    const auto ipv4 = static_cast<uint32_t>(GetHostByNameAlias(hostName));
    if (ipv4 != kNotFound || families == ws::LookupFamilies::IPv4Only) return {ipv4, 0};
  }
  return ws::GetHostAddress(hostName, ws::AddressFamily::IPv6).value_or(ws::SocketAddress(kNotFound, 0));
}

void CSocket::ParseProxyEvent(int32_t dataLen) {
  try {
    platform::ErrorSteps step;
    step = 10;
    if (proxyDriver_.Running()) {
      proxyDriver_.Take(RecvBuffer, false);
    } else if (IsProxy(useProxy_)) {
      RecvBuffer.clear();  // after a failed attempt the proxy's words are nobody's data
    } else {
      RaiseEvent([dataLen](CSocketEvents& l) { l.OnDataArrival(dataLen); });
    }
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.ParseProxyEvent(dataLen)", dataLen, ComponentLogFile());
    proxyDriver_.Abandon();
  }
}

// A reply the proxy cut short by closing is judged on what arrived.
void CSocket::JudgeCutProxyReply() {
  if (!TunnelReady) proxyDriver_.Take(RecvBuffer, true);
}

void CSocket::SendToProxy(std::string bytes) {
  // A failed send is reported by the send step itself, as "Unable to connect to Proxy".
  sendData(platform::com::Variant(std::move(bytes)));
}

void CSocket::TunnelStands() {
  TunnelReady = true;
  tmrTimeout->Interval(0);
  RaiseEvent([](CSocketEvents& l) { l.OnConnect(); });
  // Whatever the target sent right behind the proxy's reply is the caller's.
  auto total = static_cast<int32_t>(RecvBuffer.size());
  if (total > 0 && socketHandle_ != -1) RaiseEvent([total](CSocketEvents& l) { l.OnDataArrival(total); });
}

void CSocket::TunnelFailed(int32_t number, std::string description) {
  tmrTimeout->Interval(0);
  RaiseError(number, std::move(description));
}

}  // namespace netcourier
