// The HTTP CONNECT conversation with a proxy: Basic credentials sent with the only
// request, or the NTLM exchange (first token, challenge, answer on the same connection).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "netcourier/net/ProxyConversation.h"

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
  ProxyStep JudgeBasic(const std::string& reply);
  ProxyStep JudgeNtlm(const std::string& reply);
  ProxyStep AnswerChallenge(const std::string& reply);

  Auth auth_;
  TunnelTarget target_;
  std::string agent_;
  bool withCredentials_;
  TokenStep tokens_;
  State state_ = State::Idle;
};

// The status of a reply's first line: the three characters after its first blank
// (from the start without one) as a number; 0 when they are not one.
int16_t ReplyStatusCode(std::string_view text);

// The scheme of the last Proxy-Authenticate field and, in `proxyEnc`, the rest of its value.
std::string GetProxyAuthenticationScheme(std::string_view strHttpHeader, std::string& proxyEnc);

// The scheme of the last WWW-Authenticate field.
std::string GetAuthenticationScheme(std::string_view strHttpHeader);

// The length of the first complete reply in `received`: its head up to the empty line,
// then the body by its Content-Length (none: the head alone; a 2xx, the answer that opens
// the tunnel, has no body whatever it announces). None while incomplete.
std::optional<size_t> CompleteReplyLength(std::string_view received);

}  // namespace netcourier
