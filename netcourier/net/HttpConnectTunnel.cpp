/*
 * Runs the proxy CONNECT handshake as a state machine that does no I/O. Start builds the first
 * request; Receive cuts one complete reply out of the caller's buffer and hands it to the Basic or
 * NTLM judge; each returns a ProxyStep for the socket to carry out. The state moves from Idle to
 * AwaitingReply (Basic), or to AwaitingNtlmChallenge and then AwaitingNtlmVerdict (NTLM), and ends
 * in Done. In Idle and in Done, Receive only asks for more. The token step supplies the Basic
 * credentials, the first NTLM token, and the answer to the proxy's challenge.
 */
#include "netcourier/net/HttpConnectTunnel.h"

#include <algorithm>
#include <array>
#include <utility>

#include "netcourier/util/UtilErrors.h"
#include "platform/com/TextForms.h"

namespace netcourier {

namespace {

// Paired with kErrProxyUnreachable when a token step yields no token (in Start or AnswerChallenge)
// or raises (in Abandoned).
constexpr std::string_view kNtlmError = "Unable to connect to Proxy - NTLM Error";
// These three prefixes go before a CRLF and the whole raw reply, in failures whose number is 0.
constexpr std::string_view kUndefinedError = "Undefined Error - ";
constexpr std::string_view kUndefinedNtlmError = "Undefined NTLM Error - ";
constexpr std::string_view kNotNtlmError = "A Undefined NTLM Error - ";
// A proxy that still refuses once the challenge was answered would be asked forever.
constexpr std::string_view kNtlmRefused = "NTLM Proxy Authentification refused";
// A proxy's reply, head and body, is a few kilobytes; one that has not ended within this is
// refused rather than held in memory without bound.
constexpr size_t kProxyReplyCap = 64 * 1024;
constexpr std::string_view kReplyTooLarge = "Proxy reply larger than 65536 bytes";

constexpr int16_t kOk = 200;
constexpr int16_t kUnauthorized = 401;
constexpr int16_t kProxyAuthRequired = 407;

// Statuses that JudgeBasic reports with a fixed text; any other non-200 status gets
// kUndefinedError plus the reply.
constexpr std::array<std::pair<int16_t, std::string_view>, 8> kStatusTexts{{
    {400, "Bad Request"},
    {403, "Access Forbidden"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {504, "Gateway Timeout"},
}};

// Appends the line end, so a request head is a run of Line results closed by one more kCrLf.
std::string Line(std::string_view text) { return std::string(text) + std::string(kCrLf); }

}  // namespace

// Example: with a 40-byte head (counted through its empty line) that announces Content-Length 10,
// 45 received bytes give none and 50 or more give 50; if the status is 200, the result is 40 no
// matter what the head announces.
std::optional<size_t> CompleteReplyLength(std::string_view received) {
  const size_t headEnd = received.find(kHeadEnd);
  if (headEnd == std::string_view::npos) return std::nullopt;
  const size_t headLength = headEnd + kHeadEnd.size();
  // The bytes after a 2xx to CONNECT are the target's (RFC 9110, 9.3.6).
  const int16_t status = ReplyStatusCode(received.substr(0, headEnd));
  if (status / 100 == 2) return headLength;
  // A head without Content-Length counts as 0, so the reply ends with its head.
  const size_t total = headLength + static_cast<size_t>(ContentLengthOf(received.substr(0, headEnd)).value_or(0));
  if (received.size() < total) return std::nullopt;
  return total;
}

HttpConnectTunnel::HttpConnectTunnel(Auth auth, TunnelTarget target, std::string agent, bool withCredentials,
                                     TokenStep tokens)
    : auth_(auth),
      target_(std::move(target)),
      agent_(std::move(agent)),
      withCredentials_(withCredentials),
      tokens_(std::move(tokens)) {}

// Gives only the request line and the User-agent line, with no empty line; callers add their
// header lines and then kCrLf to end the head.
std::string HttpConnectTunnel::RequestLine() const {
  // An IPv6 address is bracketed, or its colons would run into the port's (RFC 9110, 4.2).
  const bool ipv6 = target_.host.find(':') != std::string::npos;
  // Example: host "::1" with port 443 gives "CONNECT [::1]:443 HTTP/1.0".
  const std::string host = ipv6 ? "[" + target_.host + "]" : target_.host;
  return Line("CONNECT " + host + ":" + std::to_string(target_.port) + " HTTP/1.0") + Line("User-agent: " + agent_);
}

ProxyStep HttpConnectTunnel::Start() {
  std::string input;
  std::string token;
  // NTLM begins with the token step on empty input; if no token comes, the attempt ends in Done
  // before anything is sent.
  if (auth_ == Auth::Ntlm) {
    if (!tokens_(input, token)) {
      state_ = State::Done;
      return ProxyStep::Fail(kErrProxyUnreachable, std::string(kNtlmError));
    }
    state_ = State::AwaitingNtlmChallenge;
    return ProxyStep::Send(RequestLine() + Line("Proxy-Connection: Keep-Alive") +
                           Line("Proxy-Authorization: NTLM " + token) + std::string(kCrLf));
  }
  std::string request = RequestLine() + Line("Proxy-Connection: Keep-Alive");
  // For Basic, the token step on empty input supplies the credentials, and the token it leaves is
  // sent as it is.
  if (withCredentials_) {
    tokens_(input, token);
    request += Line("Proxy-Authorization: Basic " + token);
  }
  state_ = State::AwaitingReply;
  return ProxyStep::Send(request + std::string(kCrLf));
}

ProxyStep HttpConnectTunnel::Receive(std::string& received, bool closed) {
  // Before Start and after an outcome, the bytes stay in `received` untouched.
  if (state_ == State::Idle || state_ == State::Done) return ProxyStep::NeedMore();
  std::optional<size_t> length = CompleteReplyLength(received);
  // The cap applies only while no reply is complete; a reply that is complete is judged whatever
  // its size.
  if (!length && received.size() > kProxyReplyCap) {
    state_ = State::Done;
    return ProxyStep::Fail(kOwnFailureNumber, std::string(kReplyTooLarge));
  }
  // Once `closed` is set, the whole buffer is judged as the reply, even when it is incomplete.
  if (!length && !closed) return ProxyStep::NeedMore();
  const size_t taken = length.value_or(received.size());
  const std::string reply = received.substr(0, taken);
  // Bytes after the reply, such as the target's first data after a 2xx, stay in `received` for the
  // caller.
  received.erase(0, taken);
  return auth_ == Auth::Basic ? JudgeBasic(reply) : JudgeNtlm(reply);
}

// Basic gets one reply only, so every outcome here is final.
ProxyStep HttpConnectTunnel::JudgeBasic(std::string_view reply) {
  state_ = State::Done;
  const int16_t status = ReplyStatusCode(reply);
  if (status == kOk) return ProxyStep::Ready();
  // A 401 or 407 text tells whether the scheme that was asked for is Basic.
  if (status == kUnauthorized) {
    return ProxyStep::Fail(status, GetAuthenticationScheme(reply) == "Basic"
                                       ? "Basic Web Authentification required"
                                       : "Unsupported Web Authentification required");
  }
  if (status == kProxyAuthRequired) {
    std::string proxyEnc;
    return ProxyStep::Fail(status, platform::com::SameNoCase(GetProxyAuthenticationScheme(reply, proxyEnc), "Basic")
                                       ? "Basic Proxy Authentification required"
                                       : "Unsupported Proxy Authentification required");
  }
  const auto found = std::find_if(kStatusTexts.begin(), kStatusTexts.end(),
                                  [status](const auto& entry) { return entry.first == status; });
  if (found != kStatusTexts.end()) return ProxyStep::Fail(status, std::string(found->second));
  return ProxyStep::Fail(0, std::string(kUndefinedError) + std::string(kCrLf) + std::string(reply));
}

// A 200 opens the tunnel at either NTLM stage, a 407 goes on to the challenge, and any other
// status ends the attempt with the reply's text.
ProxyStep HttpConnectTunnel::JudgeNtlm(std::string_view reply) {
  const int16_t status = ReplyStatusCode(reply);
  if (status == kOk) {
    state_ = State::Done;
    return ProxyStep::Ready();
  }
  if (status == kProxyAuthRequired) return AnswerChallenge(reply);
  state_ = State::Done;
  return ProxyStep::Fail(0, std::string(kUndefinedNtlmError) + std::string(kCrLf) + std::string(reply));
}

ProxyStep HttpConnectTunnel::AnswerChallenge(std::string_view reply) {
  std::string challenge;
  const std::string scheme = GetProxyAuthenticationScheme(reply, challenge);
  if (!platform::com::SameNoCase(scheme, "NTLM")) {
    state_ = State::Done;
    return ProxyStep::Fail(0, std::string(kNotNtlmError) + std::string(kCrLf) + std::string(reply));
  }
  // In AwaitingNtlmVerdict the answer has already been sent, so this 407 is final.
  if (state_ == State::AwaitingNtlmVerdict) {
    state_ = State::Done;
    return ProxyStep::Fail(kProxyAuthRequired, std::string(kNtlmRefused));
  }
  std::string token;
  // The proxy has no use for an answer without a token, and may have gone already.
  if (!tokens_(challenge, token)) {
    state_ = State::Done;
    return ProxyStep::Fail(kErrProxyUnreachable, std::string(kNtlmError));
  }
  state_ = State::AwaitingNtlmVerdict;
  // The answer repeats the CONNECT line on the same connection, now carrying the token made from
  // the proxy's challenge.
  return ProxyStep::Send(RequestLine() + Line("Proxy-Authorization: NTLM " + token) +
                         Line("Proxy-Connection: Keep-Alive") + std::string(kCrLf));
}

// A token step that raised ends NTLM with the failure its false result gives.
ProxyStep HttpConnectTunnel::Abandoned() {
  // Done makes any later Receive return NeedMore without judging.
  state_ = State::Done;
  // Basic takes the base outcome: kErrProxyUnreachable with its generic text.
  if (auth_ == Auth::Basic) return ProxyConversation::Abandoned();
  return ProxyStep::Fail(kErrProxyUnreachable, std::string(kNtlmError));
}

}  // namespace netcourier
