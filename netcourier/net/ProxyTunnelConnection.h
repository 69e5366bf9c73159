// The proxy tunnel as a layer of a connection: over the connection to the proxy it runs
// the conversation of the proxy's kind and opens once the tunnel to the target stands;
// from then on bytes pass through untouched. The connect time-out bounds the whole
// attempt, the connection to the proxy included.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "netcourier/ProxyKind.h"
#include "netcourier/net/Connection.h"
#include "netcourier/net/ProxyTunnelDriver.h"
#include "netcourier/util/CTimer.h"
#include "platform/net/SocketAddress.h"

namespace netcourier {

struct ProxyServer {
  std::string host;
  int32_t port = 0;
  std::string user;
  std::string password;
  std::string domain;
};

struct ProxyRoute {
  ProxyKind kind = ProxyKind::Direct;  // any other number than the four kinds: the proxy is asked nothing
  ProxyServer server;
  bool remoteDNS = false;  // SOCKS: the proxy looks the target's name up
};

class ProxyTunnelConnection final : public Connection,
                                    private ConnectionEvents,
                                    private TunnelSide,
                                    private CTimerEvents,
                                    public std::enable_shared_from_this<ProxyTunnelConnection> {
 public:
  // The target's address, for a SOCKS proxy that is given the address.
  using AddressLookup = std::function<platform::net::SocketAddress(const std::string& host)>;

  // `lower` comes not yet opened and leads nowhere by itself: this layer opens it to the
  // proxy. The NTLM kind raises here without the system's package, as UseProxy does.
  static std::shared_ptr<ProxyTunnelConnection> Create(std::shared_ptr<Connection> lower, const ProxyRoute& route,
                                                       std::string agent, int32_t timeOut, AddressLookup lookup);
  ~ProxyTunnelConnection() override;

  void Open(const std::string& host, int32_t port) override;
  bool IsOpen() const override;
  bool Send(std::string bytes) override;
  bool SendBytes(std::string_view bytes) override;
  void Close() override;
  void HoldReading(bool hold) override { lower_->HoldReading(hold); }

 private:
  enum class Phase { Idle, Connecting, Conversing, Standing, Failed };

  ProxyTunnelConnection(std::shared_ptr<Connection> lower, const ProxyRoute& route, std::string agent, int32_t timeOut,
                        AddressLookup lookup);

  void OnOpened() override;
  void OnDataArrived(std::string_view bytes) override;
  void OnSendDone() override;
  void OnClosed() override;
  void OnFailed(int16_t number, const std::string& description) override;

  void SendToProxy(std::string bytes) override;
  void TunnelStands() override;
  void TunnelFailed(int32_t number, std::string description) override;

  void Timer(int32_t pulseCount) override;

  std::shared_ptr<Connection> lower_;
  ProxyRoute route_;
  ProxyParty party_;
  int32_t timeOut_;
  AddressLookup lookup_;
  TunnelTarget target_;
  Phase phase_ = Phase::Idle;
  ProxyTunnelDriver driver_{*this};
  std::string received_;         // the proxy's words not taken yet, and what the target sent behind them
  bool sendingToProxy_ = false;  // a failure now means the proxy cannot be reached
  std::shared_ptr<CTimer> timer_;
};

}  // namespace netcourier
