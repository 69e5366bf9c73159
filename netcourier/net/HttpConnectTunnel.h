// The HTTP CONNECT conversation with a proxy: Basic credentials sent with the only
// request, or the NTLM exchange (first token, challenge, answer on the same connection).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "netcourier/net/ProxyConversation.h"
#include "netcourier/util/HttpHead.h"

namespace netcourier {

// One step of the authentication sequence: input token (Base64 challenge, or empty for
// a first step) to output token (Base64); false when no token was produced. A step that
// raises ends the attempt through the caller's handler (see Abandoned).
using TokenStep = std::function<bool(std::string& inputToken, std::string& outputToken)>;

class HttpConnectTunnel : public ProxyConversation {
 public:
  enum class Auth { Basic, Ntlm };

  // `withCredentials` (Basic only): send a Proxy-Authorization line with the first request.
  HttpConnectTunnel(Auth auth, TunnelTarget target, std::string agent, bool withCredentials, TokenStep tokens);

  ProxyStep Start() override;
  ProxyStep Receive(std::string& received, bool closed) override;
  ProxyStep Abandoned() override;

 private:
  enum class State { Idle, AwaitingReply, AwaitingNtlmChallenge, AwaitingNtlmVerdict, Done };

  std::string RequestLine() const;
  ProxyStep JudgeBasic(std::string_view reply);
  ProxyStep JudgeNtlm(std::string_view reply);
  ProxyStep AnswerChallenge(std::string_view reply);

  Auth auth_;
  TunnelTarget target_;
  std::string agent_;
  bool withCredentials_;
  TokenStep tokens_;
  State state_ = State::Idle;
};

// The length of the first complete reply in `received`: its head up to the empty line,
// then the body by its Content-Length (none: the head alone; a 2xx, the answer that opens
// the tunnel, has no body whatever it announces). None while incomplete.
std::optional<size_t> CompleteReplyLength(std::string_view received);

}  // namespace netcourier
