/*
 * Builds the conversation for the party's proxy kind, starts it, feeds it received bytes and turns
 * each step it returns into a call on the TunnelSide: a send to the proxy, the tunnel standing, or
 * its failure. An exception from Start or Receive is logged through HuntERR31 under the socket's
 * names and then becomes one failure through the conversation's Abandoned step.
 */
#include "netcourier/net/ProxyTunnelDriver.h"

#include "errors/HuntERR31.h"
#include "netcourier/auth/cSecSequence.h"
#include "netcourier/net/HttpConnectTunnel.h"
#include "netcourier/net/Socks4Tunnel.h"
#include "netcourier/net/Socks5Tunnel.h"
#include "netcourier/util/ComponentLog.h"
#include "platform/err/ErrObject.h"

namespace netcourier {
namespace {

// Returns null for Direct and any other kind, which Begin takes as nothing to ask the proxy; both
// HTTP kinds share the one CONNECT conversation and differ only in the Auth mode.
std::unique_ptr<ProxyConversation> MakeConversation(const ProxyParty& party, const TunnelTarget& target) {
  // The lambda keeps its own shared copy of the sequence, so the token step stays usable for as
  // long as the conversation holds it.
  std::shared_ptr<cSecSequence> sequence = party.sequence;
  // A step that raises is reported by the handler of the call it raised in (Abandon).
  TokenStep tokens = [sequence](std::string& in, std::string& out) { return sequence->DoSequence(in, out); };
  switch (party.kind) {
    case ProxyKind::HttpBasic:
      return std::make_unique<HttpConnectTunnel>(HttpConnectTunnel::Auth::Basic, target, party.agent,
                                                 party.hasCredentials, tokens);
    case ProxyKind::HttpNtlm:
      return std::make_unique<HttpConnectTunnel>(HttpConnectTunnel::Auth::Ntlm, target, party.agent,
                                                 party.hasCredentials, tokens);
    case ProxyKind::Socks4: return std::make_unique<Socks4Tunnel>(target, party.user);
    case ProxyKind::Socks5:
      return std::make_unique<Socks5Tunnel>(target, party.user, party.password, party.hasCredentials);
    default: return nullptr;
  }
}

}  // namespace

void ProxyTunnelDriver::Begin(const ProxyParty& party, const TunnelTarget& target) {
  try {
    platform::ErrorSteps step;
    step = 20;
    conversation_ = MakeConversation(party, target);
    if (!conversation_) return;
    step = 30;
    CarryOut(conversation_->Start());
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.PostProxyEvent", {}, ComponentLogFile());
    Abandon();
  }
}

void ProxyTunnelDriver::Take(std::string& received, bool closed) {
  if (!conversation_) return;
  const auto dataLen = static_cast<int32_t>(received.size());
  try {
    platform::ErrorSteps step;
    step = 10;
    CarryOut(conversation_->Receive(received, closed));
  } catch (...) {
    HuntERR31::ErrorInExit("CSocket.ParseProxyEvent(dataLen)", dataLen, ComponentLogFile());
    Abandon();
  }
}

void ProxyTunnelDriver::Abandon() {
  if (conversation_) CarryOut(conversation_->Abandoned());
}

void ProxyTunnelDriver::CarryOut(ProxyStep step) {
  switch (step.kind) {
    case ProxyStep::Kind::NeedMore: return;
    case ProxyStep::Kind::Send: side_.SendToProxy(std::move(step.bytes)); return;
    case ProxyStep::Kind::TunnelReady:
      // Ready and Failed release the conversation before the side hears of them, so Running is
      // false inside those callbacks and a later Take or Abandon does nothing.
      conversation_.reset();
      side_.TunnelStands();
      return;
    case ProxyStep::Kind::Failed:
      conversation_.reset();
      side_.TunnelFailed(step.number, std::move(step.description));
      return;
  }
}

}  // namespace netcourier
