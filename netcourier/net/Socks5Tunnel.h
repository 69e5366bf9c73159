// The SOCKS version 5 conversation: greeting and method choice, the user name and
// password when the proxy chose them, then the connect request and its reply.
#pragma once

#include <optional>
#include <string>

#include "netcourier/net/ProxyConversation.h"

namespace netcourier {

class Socks5Tunnel : public ProxyConversation {
 public:
  // `withCredentials`: offer user name and password besides no authentication.
  Socks5Tunnel(TunnelTarget target, std::string user, std::string password, bool withCredentials);

  ProxyStep Start() override;
  ProxyStep Receive(std::string& received, bool closed) override;

 private:
  enum class State { Idle, AwaitingMethod, AwaitingPasswordVerdict, AwaitingConnectReply, Done };

  std::optional<size_t> ReplyLength(const std::string& received) const;
  ProxyStep Judge(unsigned char verdict);
  ProxyStep ConnectRequest();
  ProxyStep PasswordRequest();
  bool CredentialsTooLong() const;
  ProxyStep FieldTooLong();
  ProxyStep Fail(std::string_view description);

  TunnelTarget target_;
  std::string user_;
  std::string password_;
  bool withCredentials_;
  State state_ = State::Idle;
};

}  // namespace netcourier
