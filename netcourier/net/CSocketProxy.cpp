// CSocket: where the proxy tunnel meets the socket. The conversation of each proxy kind
// lives in a file of its own; the socket only moves bytes between it and the wire and
// turns its outcome into events.
#include "errors/HuntERR31.h"
#include "netcourier/auth/cSecSequence.h"
#include "netcourier/net/CSocket.h"
#include "netcourier/net/HttpConnectTunnel.h"
#include "netcourier/net/Socks4Tunnel.h"
#include "netcourier/net/Socks5Tunnel.h"
#include "netcourier/util/CTimer.h"
#include "netcourier/util/ComponentLog.h"
#include "platform/err/ErrObject.h"

namespace netcourier {

std::unique_ptr<ProxyConversation> CSocket::MakeProxyConversation() {
  TunnelTarget target{remoteHost_, remotePort_, 0, proxyRemoteDNS_};
  // The blocking look-up of an address resolved here: the one call that blocks by design.
  if (!proxyRemoteDNS_ && (useProxy_ == ProxyKind::Socks4 || useProxy_ == ProxyKind::Socks5)) {
    target.address = static_cast<uint32_t>(GetHostByNameAlias(remoteHost_));
  }
  std::shared_ptr<cSecSequence> sequence = SecSequence;
  // A step that raises is reported by the handler of the call it raised in (AbandonTunnel).
  TokenStep tokens = [sequence](std::string& in, std::string& out) { return sequence->DoSequence(in, out); };
  switch (useProxy_) {
    case ProxyKind::HttpBasic:
      return std::make_unique<HttpConnectTunnel>(HttpConnectTunnel::Auth::Basic, target, agent_, HasProxyCredentials,
                                                 tokens);
    case ProxyKind::HttpNtlm:
      return std::make_unique<HttpConnectTunnel>(HttpConnectTunnel::Auth::Ntlm, target, agent_, HasProxyCredentials,
                                                 tokens);
    case ProxyKind::Socks4: return std::make_unique<Socks4Tunnel>(target, ProxyUser);
    case ProxyKind::Socks5:
      return std::make_unique<Socks5Tunnel>(target, ProxyUser, ProxyPassword, HasProxyCredentials);
    default: return nullptr;
  }
}

void CSocket::PostProxyEvent() {
  try {
    platform::ErrorSteps step;
    step = 10;
    if (TunnelReady) {
      RaiseEvent([](CSocketEvents& l) { l.OnConnect(); });
      return;
    }
    step = 20;
    tunnel_ = MakeProxyConversation();
    if (!tunnel_) return;
    step = 30;
    CarryOut(tunnel_->Start());
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.PostProxyEvent", {}, ComponentLogFile());
    AbandonTunnel();
  }
}

void CSocket::ParseProxyEvent(int32_t dataLen) {
  try {
    platform::ErrorSteps step;
    step = 10;
    if (tunnel_) {
      CarryOut(tunnel_->Receive(RecvBuffer, false));
    } else if (IsProxy(useProxy_)) {
      RecvBuffer.clear();  // after a failed attempt the proxy's words are nobody's data
    } else {
      RaiseEvent([dataLen](CSocketEvents& l) { l.OnDataArrival(dataLen); });
    }
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.ParseProxyEvent(dataLen)", dataLen, ComponentLogFile());
    AbandonTunnel();
  }
}

// A reply the proxy cut short by closing is judged on what arrived.
void CSocket::JudgeCutProxyReply() {
  try {
    platform::ErrorSteps step;
    step = 10;
    if (tunnel_ && !TunnelReady) CarryOut(tunnel_->Receive(RecvBuffer, true));
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.ParseProxyEvent(dataLen)", static_cast<int32_t>(RecvBuffer.size()),
                           ComponentLogFile());
    AbandonTunnel();
  }
}

// After the report of a step that raised, the caller still learns in one OnError that the
// attempt ended. The conversation is gone once it gave its outcome, so this cannot repeat one.
void CSocket::AbandonTunnel() {
  if (tunnel_) CarryOut(tunnel_->Abandoned());
}

void CSocket::CarryOut(ProxyStep step) {
  switch (step.kind) {
    case ProxyStep::Kind::NeedMore: return;
    case ProxyStep::Kind::Send:
      // A failed send is reported by the send step itself, as "Unable to connect to Proxy".
      sendData(platform::com::Variant(std::move(step.bytes)));
      return;
    case ProxyStep::Kind::TunnelReady: {
      tunnel_.reset();
      TunnelReady = true;
      tmrTimeout->Interval(0);
      RaiseEvent([](CSocketEvents& l) { l.OnConnect(); });
      // Whatever the target sent right behind the proxy's reply is the caller's.
      auto total = static_cast<int32_t>(RecvBuffer.size());
      if (total > 0 && socketHandle_ != -1) RaiseEvent([total](CSocketEvents& l) { l.OnDataArrival(total); });
      return;
    }
    case ProxyStep::Kind::Failed:
      tunnel_.reset();
      tmrTimeout->Interval(0);
      RaiseError(step.number, std::move(step.description));
      return;
  }
}

}  // namespace netcourier
