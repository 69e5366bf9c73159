#include "netcourier/net/ProxyTunnelConnection.h"

#include <utility>

#include "errors/HuntERR31.h"
#include "netcourier/auth/cSecSequence.h"
#include "netcourier/util/ComponentLog.h"
#include "netcourier/util/UtilErrors.h"

namespace netcourier {

std::shared_ptr<ProxyTunnelConnection> ProxyTunnelConnection::Create(std::shared_ptr<Connection> lower,
                                                                     const ProxyRoute& route, std::string agent,
                                                                     int32_t timeOut, AddressLookup lookup) {
  std::shared_ptr<ProxyTunnelConnection> tunnel(
      new ProxyTunnelConnection(std::move(lower), route, std::move(agent), timeOut, std::move(lookup)));
  tunnel->lower_->Advise(std::shared_ptr<ConnectionEvents>(tunnel, static_cast<ConnectionEvents*>(tunnel.get())));
  tunnel->timer_->Advise(std::shared_ptr<CTimerEvents>(tunnel, static_cast<CTimerEvents*>(tunnel.get())));
  return tunnel;
}

ProxyTunnelConnection::ProxyTunnelConnection(std::shared_ptr<Connection> lower, const ProxyRoute& route,
                                             std::string agent, int32_t timeOut, AddressLookup lookup)
    : lower_(std::move(lower)),
      route_(route),
      timeOut_(timeOut),
      lookup_(std::move(lookup)),
      timer_(std::make_shared<CTimer>()) {
  const ProxyServer& server = route.server;
  party_ = {route.kind,
            std::move(agent),
            server.user,
            server.password,
            !server.user.empty() && !server.password.empty(),
            std::make_shared<cSecSequence>()};
  party_.sequence->InitializePackage(static_cast<int32_t>(route.kind));
  if (!party_.hasCredentials) return;
  party_.sequence->Domain(server.domain);
  party_.sequence->UserName(server.user);
  party_.sequence->Password(server.password);
}

// A running timer outlives its owner in the thread's timer table until it is stopped.
ProxyTunnelConnection::~ProxyTunnelConnection() {
  try {
    timer_->Interval(0);
  } catch (...) {
    HuntERR31::ErrorInExit("ProxyTunnelConnection.Class_Terminate", {}, ComponentLogFile());
  }
}

void ProxyTunnelConnection::Open(const std::string& host, int32_t port) {
  target_ = {host, port, 0, route_.remoteDNS, {}};
  received_.clear();
  driver_.Drop();
  phase_ = Phase::Connecting;
  lower_->Open(route_.server.host, route_.server.port);
  // The lower layer checked the time-out's range; one that failed at once needs no bound.
  if (phase_ == Phase::Connecting) timer_->Interval(timeOut_ * 1000);
}

bool ProxyTunnelConnection::IsOpen() const { return phase_ == Phase::Standing && lower_->IsOpen(); }

// Before the tunnel stands the bytes would go to the proxy, which is not theirs to read.
bool ProxyTunnelConnection::Send(std::string bytes) {
  return phase_ == Phase::Standing && lower_->Send(std::move(bytes));
}

bool ProxyTunnelConnection::SendBytes(std::string_view bytes) {
  return phase_ == Phase::Standing && lower_->SendBytes(bytes);
}

void ProxyTunnelConnection::Close() {
  driver_.Drop();
  timer_->Interval(0);
  lower_->Close();
}

void ProxyTunnelConnection::OnOpened() {
  const auto self = shared_from_this();
  phase_ = Phase::Conversing;
  // The blocking look-up of an address resolved here: the one call that blocks by design.
  const bool toldAddress = route_.kind == ProxyKind::Socks4 || route_.kind == ProxyKind::Socks5;
  if (!route_.remoteDNS && toldAddress) target_.TakeAddress(lookup_(target_.host));
  driver_.Begin(party_, target_);
}

void ProxyTunnelConnection::OnDataArrived(std::string_view bytes) {
  const auto self = shared_from_this();
  if (phase_ == Phase::Standing || (!driver_.Running() && !IsProxy(route_.kind))) {
    Raise([bytes](ConnectionEvents& l) { l.OnDataArrived(bytes); });
  } else if (driver_.Running()) {
    received_.append(bytes);
    driver_.Take(received_, false);
  }
  // Else the attempt failed: the proxy's words are nobody's data.
}

// Before the tunnel stands, what was sent was this layer's own.
void ProxyTunnelConnection::OnSendDone() {
  if (phase_ == Phase::Standing) Raise([](ConnectionEvents& l) { l.OnSendDone(); });
}

// A reply the proxy cut short by closing is judged on what arrived.
void ProxyTunnelConnection::OnClosed() {
  const auto self = shared_from_this();
  if (phase_ == Phase::Conversing) driver_.Take(received_, true);
  Raise([](ConnectionEvents& l) { l.OnClosed(); });
}

void ProxyTunnelConnection::OnFailed(int16_t number, const std::string& description) {
  const auto self = shared_from_this();
  timer_->Interval(0);
  if (sendingToProxy_) {
    TunnelFailed(kErrProxyUnreachable, std::string(kProxyUnreachable));
    return;
  }
  if (phase_ != Phase::Standing) phase_ = Phase::Failed;
  driver_.Drop();
  Raise([&](ConnectionEvents& l) { l.OnFailed(number, description); });
}

// Only a failure raised inside the send itself is known to be the send's.
void ProxyTunnelConnection::SendToProxy(std::string bytes) {
  sendingToProxy_ = true;
  lower_->Send(std::move(bytes));
  sendingToProxy_ = false;
}

void ProxyTunnelConnection::TunnelStands() {
  phase_ = Phase::Standing;
  timer_->Interval(0);
  Raise([](ConnectionEvents& l) { l.OnOpened(); });
  // Whatever the target sent right behind the proxy's reply is the listener's.
  if (received_.empty() || phase_ != Phase::Standing) return;
  const std::string behind = std::exchange(received_, {});
  Raise([&behind](ConnectionEvents& l) { l.OnDataArrived(behind); });
}

void ProxyTunnelConnection::TunnelFailed(int32_t number, std::string description) {
  phase_ = Phase::Failed;
  timer_->Interval(0);
  driver_.Drop();
  Raise([&](ConnectionEvents& l) { l.OnFailed(static_cast<int16_t>(number), description); });
}

void ProxyTunnelConnection::Timer(int32_t) {
  const auto self = shared_from_this();
  timer_->Interval(0);
  if (phase_ == Phase::Standing) return;
  phase_ = Phase::Failed;
  driver_.Drop();
  Raise([](ConnectionEvents& l) { l.OnFailed(kOwnFailureNumber, std::string(kConnectionTimeout)); });
  lower_->Close();
}

}  // namespace netcourier
