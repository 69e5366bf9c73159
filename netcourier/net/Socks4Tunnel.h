// The SOCKS version 4 conversation: one connect request (4a when the proxy resolves
// the name), one reply of 8 bytes.
#pragma once

#include <string>

#include "netcourier/net/ProxyConversation.h"

namespace netcourier {

class Socks4Tunnel : public ProxyConversation {
 public:
  Socks4Tunnel(TunnelTarget target, std::string userId);

  ProxyStep Start() override;
  ProxyStep Receive(std::string& received, bool closed) override;

 private:
  enum class State { Idle, AwaitingReply, Done };

  TunnelTarget target_;
  std::string userId_;
  State state_ = State::Idle;
};

}  // namespace netcourier
