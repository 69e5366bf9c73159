// The proxy conversations with byte vectors alone: what each sends, and how each judges
// the replies it is given.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "netcourier/net/HttpConnectTunnel.h"
#include "netcourier/net/Socks4Tunnel.h"
#include "netcourier/net/Socks5Tunnel.h"

namespace netcourier {
namespace {

using namespace std::string_literals;
using Kind = ProxyStep::Kind;

// The request line and User-agent header that every CONNECT to h:80 with agent "ua" begins with.
constexpr std::string_view kConnect = "CONNECT h:80 HTTP/1.0\r\nUser-agent: ua\r\n";

// Names the target with a fourth field of true, which, as the SOCKS cases show, makes the tunnel
// send the host name instead of an address.
TunnelTarget Named(std::string host, int32_t port) { return {std::move(host), port, 0, true, {}}; }

// A token source that records its inputs and answers from a list.
struct FakeTokens {
  // Every input handed to the step is recorded; answers are given out front first, then "" once
  // they run out; result is what each call returns.
  std::vector<std::string> inputs;
  std::vector<std::string> answers;
  bool result = true;
  // The step captures this, so the FakeTokens must outlive the tunnel that holds the step.
  TokenStep Step() {
    return [this](std::string& in, std::string& out) {
      inputs.push_back(in);
      out = answers.empty() ? "" : answers.front();
      if (!answers.empty()) answers.erase(answers.begin());
      return result;
    };
  }
};

// A Basic tunnel to h:80; withCredentials decides whether the token step is called at all.
HttpConnectTunnel BasicTunnel(FakeTokens& tokens, bool withCredentials = false) {
  return HttpConnectTunnel(HttpConnectTunnel::Auth::Basic, Named("h", 80), "ua", withCredentials, tokens.Step());
}

TEST(HttpConnectTunnel, BasicRequestCarriesTheTokenOnlyWithCredentials) {
  FakeTokens tokens{{}, {"dTpw"}};
  EXPECT_EQ(BasicTunnel(tokens, true).Start().bytes,
            std::string(kConnect) + "Proxy-Connection: Keep-Alive\r\nProxy-Authorization: Basic dTpw\r\n\r\n");
  // With credentials the step is asked once, with empty input, and its answer "dTpw" becomes the
  // Basic token.
  EXPECT_EQ(tokens.inputs, std::vector<std::string>{""});
  FakeTokens none;
  EXPECT_EQ(BasicTunnel(none).Start().bytes, std::string(kConnect) + "Proxy-Connection: Keep-Alive\r\n\r\n");
  // Without credentials the step is never called and no Proxy-Authorization header is sent.
  EXPECT_TRUE(none.inputs.empty());
}

TEST(HttpConnectTunnel, AnIPv6TargetIsBracketedBeforeItsPort) {
  // IPv6 literals get brackets so their colons are not read as the port separator; the IPv4
  // address goes bare.
  const std::pair<std::string, std::string> cases[] = {
      {"::1", "CONNECT [::1]:443 HTTP/1.0\r\n"},
      {"2001:db8::7", "CONNECT [2001:db8::7]:443 HTTP/1.0\r\n"},
      {"127.0.0.1", "CONNECT 127.0.0.1:443 HTTP/1.0\r\n"},
  };
  for (const auto& [host, line] : cases) {
    FakeTokens tokens;
    HttpConnectTunnel tunnel(HttpConnectTunnel::Auth::Basic, Named(host, 443), "ua", false, tokens.Step());
    EXPECT_TRUE(tunnel.Start().bytes.starts_with(line)) << host;
  }
}

// One reply and the verdict kind, number and description it must yield.
struct VerdictCase {
  std::string reply;
  Kind kind;
  int32_t number;
  std::string description;
};

TEST(HttpConnectTunnel, BasicRepliesAreJudgedByTheirStatus) {
  const std::string undefined404 = "HTTP/1.0 404 Not Found\r\n\r\n";
  const std::string noBlank = "garbage\r\n\r\n";
  // A 401 counts as Basic only with the spelling "Basic", while a 407 with lower-case "basic"
  // does; 404 and a reply with no status give number 0 and the whole reply after "Undefined Error
  // - \r\n".
  const std::vector<VerdictCase> cases = {
      {"HTTP/1.0 200 Connection established\r\n\r\n", Kind::TunnelReady, 0, ""},
      {"HTTP/1.0 400 x\r\n\r\n", Kind::Failed, 400, "Bad Request"},
      {"HTTP/1.0 401 x\r\nWWW-Authenticate: Basic realm=\"r\"\r\n\r\n", Kind::Failed, 401,
       "Basic Web Authentification required"},
      {"HTTP/1.0 401 x\r\nWWW-Authenticate: basic realm=\"r\"\r\n\r\n", Kind::Failed, 401,
       "Unsupported Web Authentification required"},
      {"HTTP/1.0 403 x\r\n\r\n", Kind::Failed, 403, "Access Forbidden"},
      {"HTTP/1.0 405 x\r\n\r\n", Kind::Failed, 405, "Method Not Allowed"},
      {"HTTP/1.0 406 x\r\n\r\n", Kind::Failed, 406, "Not Acceptable"},
      {"HTTP/1.0 407 x\r\nProxy-Authenticate: basic realm=\"r\"\r\n\r\n", Kind::Failed, 407,
       "Basic Proxy Authentification required"},
      {"HTTP/1.0 407 x\r\nProxy-Authenticate: Digest realm=\"r\"\r\n\r\n", Kind::Failed, 407,
       "Unsupported Proxy Authentification required"},
      {"HTTP/1.0 500 x\r\n\r\n", Kind::Failed, 500, "Internal Server Error"},
      {"HTTP/1.0 501 x\r\n\r\n", Kind::Failed, 501, "Not Implemented"},
      {"HTTP/1.0 502 x\r\n\r\n", Kind::Failed, 502, "Bad Gateway"},
      {"HTTP/1.0 504 x\r\n\r\n", Kind::Failed, 504, "Gateway Timeout"},
      {undefined404, Kind::Failed, 0, "Undefined Error - \r\n" + undefined404},
      {noBlank, Kind::Failed, 0, "Undefined Error - \r\n" + noBlank},
  };
  for (const auto& c : cases) {
    FakeTokens tokens;
    HttpConnectTunnel tunnel = BasicTunnel(tokens);
    tunnel.Start();
    std::string received = c.reply;
    const ProxyStep step = tunnel.Receive(received, false);
    EXPECT_EQ(step.kind, c.kind) << c.reply;
    EXPECT_EQ(step.number, c.number) << c.reply;
    EXPECT_EQ(step.description, c.description) << c.reply;
    // Every verdict in the table consumes the whole reply.
    EXPECT_EQ(received, "") << c.reply;
  }
}

TEST(HttpConnectTunnel, ReplyIsJudgedOnlyWhenCompleteAndWhatFollowsItStays) {
  FakeTokens tokens;
  HttpConnectTunnel tunnel = BasicTunnel(tokens);
  tunnel.Start();
  std::string received = "HTTP/1.0 200 OK\r\n";
  // The head lacks its closing blank line, so the reply is not judged yet.
  EXPECT_EQ(tunnel.Receive(received, false).kind, Kind::NeedMore);
  received += "\r\nSSH-2.0-banner";
  EXPECT_EQ(tunnel.Receive(received, false).kind, Kind::TunnelReady);
  // Only the reply head is consumed; the bytes after it belong to the target and stay in received.
  EXPECT_EQ(received, "SSH-2.0-banner");
}

// A length on the reply that opens the tunnel would take the target's first bytes.
TEST(HttpConnectTunnel, TunnelOpeningReplyHasNoBodyWhateverItAnnounces) {
  struct Case {
    std::string reply;
    std::string targetBytes;
  };
  const std::vector<Case> cases = {
      {"HTTP/1.0 200 Connection established\r\nContent-Length: 7\r\n\r\n", "SSH-2.0"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", ""},
  };
  for (const auto& c : cases) {
    FakeTokens tokens;
    HttpConnectTunnel tunnel = BasicTunnel(tokens);
    tunnel.Start();
    std::string received = c.reply + c.targetBytes;
    // The announced Content-Length is ignored: "SSH-2.0" stays for the target, and in the second
    // case no body is awaited.
    EXPECT_EQ(tunnel.Receive(received, false).kind, Kind::TunnelReady) << c.reply;
    EXPECT_EQ(received, c.targetBytes) << c.reply;
  }
  // Outside the opening reply the body counts: the 37-byte head plus "abc" is 40.
  EXPECT_EQ(CompleteReplyLength("HTTP/1.0 407 x\r\nContent-Length: 3\r\n\r\nabc"), 40u) << "other bodies count";
}

TEST(HttpConnectTunnel, ReplyCutShortByTheCloseIsJudgedOnWhatArrived) {
  FakeTokens tokens;
  HttpConnectTunnel tunnel = BasicTunnel(tokens);
  tunnel.Start();
  std::string received = "HTTP/1.0 403 Forb";
  // closed is true, so the partial reply is judged as it stands, and 403 is read from "HTTP/1.0
  // 403 Forb".
  const ProxyStep step = tunnel.Receive(received, true);
  EXPECT_EQ(step.kind, Kind::Failed);
  EXPECT_EQ(step.number, 403);
  // After its verdict a tunnel only answers NeedMore.
  EXPECT_EQ(tunnel.Receive(received, true).kind, Kind::NeedMore) << "one verdict only";
}

TEST(HttpConnectTunnel, ReplyThatDoesNotEndWithinTheCapIsRefused) {
  // Both replies end past the 65536-byte cap: the first never closes its head, the second
  // announces a body far larger than the cap.
  const std::string replies[] = {
      "HTTP/1.0 200 OK\r\nX-Pad: " + std::string(70000, 'p'),                             // no end of head
      "HTTP/1.0 407 No\r\nContent-Length: 5000000000\r\n\r\n" + std::string(70000, 'b'),  // endless body
  };
  for (const std::string& reply : replies) {
    FakeTokens tokens;
    HttpConnectTunnel tunnel = BasicTunnel(tokens);
    tunnel.Start();
    // The first 60000 bytes stay under the cap and give NeedMore; the rest pushes past it and
    // gives failure 99.
    std::string received = reply.substr(0, 60000);
    EXPECT_EQ(tunnel.Receive(received, false).kind, Kind::NeedMore);
    received += reply.substr(60000);
    const ProxyStep step = tunnel.Receive(received, false);
    EXPECT_EQ(step.kind, Kind::Failed);
    EXPECT_EQ(step.number, 99);
    EXPECT_EQ(step.description, "Proxy reply larger than 65536 bytes");
  }
}

// NTLM tunnels always carry credentials here, so Start asks the step for the first token.
HttpConnectTunnel NtlmTunnel(FakeTokens& tokens) {
  return HttpConnectTunnel(HttpConnectTunnel::Auth::Ntlm, Named("h", 80), "ua", true, tokens.Step());
}

// The single failure every NTLM error in these cases reports.
void ExpectNtlmError(const ProxyStep& step) {
  EXPECT_EQ(step.kind, Kind::Failed);
  EXPECT_EQ(step.number, 10051);
  EXPECT_EQ(step.description, "Unable to connect to Proxy - NTLM Error");
}

TEST(HttpConnectTunnel, NtlmAnswersTheChallengeAfterConsumingTheWholeReply) {
  FakeTokens tokens{{}, {"T1", "T3"}};
  HttpConnectTunnel tunnel = NtlmTunnel(tokens);
  EXPECT_EQ(tunnel.Start().bytes,
            std::string(kConnect) + "Proxy-Connection: Keep-Alive\r\nProxy-Authorization: NTLM T1\r\n\r\n");
  const std::string body(3000, 'b');
  // The challenge announces a 3000-byte body, of which only 1000 bytes arrive first, so no answer
  // is sent yet.
  std::string received =
      "HTTP/1.0 407 Auth\r\nProxy-Authenticate: NTLM T2\r\nContent-Length: 3000\r\n\r\n" + body.substr(0, 1000);
  EXPECT_EQ(tunnel.Receive(received, false).kind, Kind::NeedMore);
  // The rest of the body arrives with the start of the next reply, which must be left unconsumed.
  received += body.substr(1000) + "HTTP/1.0 200";
  const ProxyStep answer = tunnel.Receive(received, false);
  EXPECT_EQ(answer.kind, Kind::Send);
  // The answer puts Proxy-Authorization before Proxy-Connection, the reverse of the first request.
  EXPECT_EQ(answer.bytes,
            std::string(kConnect) + "Proxy-Authorization: NTLM T3\r\nProxy-Connection: Keep-Alive\r\n\r\n");
  // The step saw "" for the first token, then T2, the token taken from Proxy-Authenticate.
  EXPECT_EQ(tokens.inputs, (std::vector<std::string>{"", "T2"}));
  EXPECT_EQ(received, "HTTP/1.0 200");
  received += " OK\r\n\r\n";
  EXPECT_EQ(tunnel.Receive(received, false).kind, Kind::TunnelReady);
}

TEST(HttpConnectTunnel, NtlmFailures) {
  const std::string negotiate = "HTTP/1.0 407 x\r\nProxy-Authenticate: Negotiate\r\n\r\n";
  const std::string forbidden = "HTTP/1.0 403 x\r\n\r\n";
  // Under NTLM a 407 without an NTLM scheme and any other status both give number 0 and the reply
  // after their own prefix.
  const std::vector<VerdictCase> cases = {
      {negotiate, Kind::Failed, 0, "A Undefined NTLM Error - \r\n" + negotiate},
      {forbidden, Kind::Failed, 0, "Undefined NTLM Error - \r\n" + forbidden},
  };
  for (const auto& c : cases) {
    FakeTokens tokens{{}, {"T1"}};
    HttpConnectTunnel tunnel = NtlmTunnel(tokens);
    tunnel.Start();
    std::string received = c.reply;
    const ProxyStep step = tunnel.Receive(received, false);
    EXPECT_EQ(step.kind, c.kind);
    EXPECT_EQ(step.number, c.number);
    EXPECT_EQ(step.description, c.description);
  }
}

// No token, for the first request or for the challenge: nothing goes out, one NTLM failure.
TEST(HttpConnectTunnel, NtlmStepWithoutTokenEndsTheAttemptUnsent) {
  FakeTokens failing;
  failing.result = false;
  // The step fails on the first token, so Start itself reports the NTLM error and sends nothing.
  ExpectNtlmError(NtlmTunnel(failing).Start());
  FakeTokens secondFails{{}, {"T1"}};
  HttpConnectTunnel tunnel = NtlmTunnel(secondFails);
  ASSERT_EQ(tunnel.Start().kind, Kind::Send);
  secondFails.result = false;
  // The step now returns false, so the challenge with its 3000-character token is not answered.
  std::string received = "HTTP/1.0 407 x\r\nProxy-Authenticate: NTLM " + std::string(3000, 'A') + "\r\n\r\n";
  ExpectNtlmError(tunnel.Receive(received, false));
  // Even a close afterwards gets only NeedMore.
  EXPECT_EQ(tunnel.Receive(received, true).kind, Kind::NeedMore) << "one verdict only";
}

// A step that raises leaves the report to the caller's handler, which then ends the attempt.
TEST(HttpConnectTunnel, RaisingStepIsAbandonedWithTheNtlmFailure) {
  bool raises = false;
  HttpConnectTunnel tunnel(HttpConnectTunnel::Auth::Ntlm, Named("h", 80), "ua", true,
                           [&raises](std::string&, std::string& out) {
                             if (raises) throw std::runtime_error("no challenge");
                             out = "T1";
                             return true;
                           });
  ASSERT_EQ(tunnel.Start().kind, Kind::Send);
  raises = true;
  std::string received = "HTTP/1.0 407 x\r\nProxy-Authenticate: NTLM\r\n\r\n";
  // The exception passes through Receive to the caller, and Abandoned then yields the NTLM
  // failure.
  EXPECT_THROW(tunnel.Receive(received, false), std::runtime_error);
  ExpectNtlmError(tunnel.Abandoned());
  EXPECT_EQ(tunnel.Receive(received, true).kind, Kind::NeedMore) << "one verdict only";
  FakeTokens tokens;
  // A Basic tunnel abandoned gives the same number, without the NTLM suffix.
  const ProxyStep basic = BasicTunnel(tokens).Abandoned();
  EXPECT_EQ(basic.number, 10051);
  EXPECT_EQ(basic.description, "Unable to connect to Proxy");
}

TEST(HttpConnectTunnel, NtlmRefusalAfterTheAnswerEndsTheAttempt) {
  FakeTokens tokens{{}, {"T1", "T3"}};
  HttpConnectTunnel tunnel = NtlmTunnel(tokens);
  tunnel.Start();
  std::string received = "HTTP/1.0 407 x\r\nProxy-Authenticate: NTLM T2\r\n\r\n";
  EXPECT_EQ(tunnel.Receive(received, false).kind, Kind::Send);
  // A second 407 after the answer ends the attempt with that status instead of another step.
  received = "HTTP/1.0 407 x\r\nProxy-Authenticate: NTLM\r\n\r\n";
  const ProxyStep step = tunnel.Receive(received, false);
  EXPECT_EQ(step.kind, Kind::Failed);
  EXPECT_EQ(step.number, 407);
}

TEST(ReplyParsing, StatusCodeAndSchemes) {
  // A status followed by text with no blank before it gives 0, a bare "504" parses, and a
  // non-digit inside the code gives 0.
  EXPECT_EQ(ReplyStatusCode("HTTP/1.0 200 OK"), 200);
  EXPECT_EQ(ReplyStatusCode("407 no blank before"), 0);
  EXPECT_EQ(ReplyStatusCode("504"), 504);
  EXPECT_EQ(ReplyStatusCode("HTTP/1.0 2x0"), 0);
  std::string enc;
  // The scheme name is returned and the token after it is written to enc.
  EXPECT_EQ(GetProxyAuthenticationScheme("HTTP/1.0 407 x\r\nProxy-Authenticate: NTLM TlRMTVNTUAACAAAA\r\n\r\n", enc),
            "NTLM");
  EXPECT_EQ(enc, "TlRMTVNTUAACAAAA");
  // Of two Proxy-Authenticate headers NTLM is chosen, and enc is emptied because this NTLM header
  // has no token.
  EXPECT_EQ(GetProxyAuthenticationScheme("HTTP/1.0 407 x\r\nProxy-Authenticate: Basic a\r\n"
                                         "Proxy-Authenticate: NTLM\r\n\r\n",
                                         enc),
            "NTLM");
  EXPECT_EQ(enc, "");
  // With no WWW-Authenticate header the scheme is empty.
  EXPECT_EQ(GetAuthenticationScheme("HTTP/1.0 401 x\r\n\r\n"), "");
}

// The bytes are taken by value, so whatever the tunnel leaves unconsumed is dropped; used only
// where the step alone matters.
ProxyStep Feed(ProxyConversation& conversation, std::string bytes, bool closed = false) {
  return conversation.Receive(bytes, closed);
}

TEST(Socks4Tunnel, RequestsWithNameOrAddress) {
  EXPECT_EQ(Socks4Tunnel(Named("h", 80), "u").Start().bytes, "\x04\x01\x00\x50\x00\x00\x00\x01u\x00h\x00"s);
  const TunnelTarget byAddress{"h", 8080, 0x0100007F, false, {}};  // 127.0.0.1 in network order
  // Port 8080 goes as 1f 90 and the address as 7f 00 00 01, followed by an empty user and no name.
  EXPECT_EQ(Socks4Tunnel(byAddress, "").Start().bytes, "\x04\x01\x1f\x90\x7f\x00\x00\x01\x00"s);
  const TunnelTarget unresolved{"nowhere", 80, 0xFFFFFFFF, false, {}};
  // An unresolved address of all ones is sent as it is.
  EXPECT_EQ(Socks4Tunnel(unresolved, "").Start().bytes, "\x04\x01\x00\x50\xff\xff\xff\xff\x00"s);
}

// SOCKS 4 has room for an IPv4 address only: an IPv6 one is refused unsent, unless the
// proxy is given the name (4a).
TEST(Socks4Tunnel, AnIPv6AddressIsRefusedUnsentButItsNameGoes) {
  TunnelTarget byAddress{"six", 80, 0, false, {}};
  byAddress.TakeAddress(*platform::net::SocketAddress::Parse("::1"));
  const ProxyStep refused = Socks4Tunnel(byAddress, "u").Start();
  EXPECT_EQ(refused.kind, Kind::Failed);
  // Failure 10047 with no bytes, since a SOCKS 4 request has only four address bytes.
  EXPECT_EQ(refused.number, 10047);
  EXPECT_EQ(refused.description,
            "SOCKS 4 proxy: cannot carry an IPv6 address (SOCKS 4a lets the proxy resolve the name)");
  EXPECT_TRUE(refused.bytes.empty());

  TunnelTarget byName = byAddress;
  byName.sendName = true;
  // A copy with sendName set goes in the 4a form with the name "six".
  EXPECT_EQ(Socks4Tunnel(byName, "u").Start().bytes, "\x04\x01\x00\x50\x00\x00\x00\x01u\x00six\x00"s);
}

TEST(Socks4Tunnel, ReplyVerdicts) {
  struct Case {
    std::string reply;
    bool closed;
    Kind kind;
  };
  // A reply is eight bytes: second byte 5a grants, 5b refuses; three bytes are not enough, and a
  // close after one byte fails.
  const std::vector<Case> cases = {
      {"\x00\x5a\x00\x00\x00\x00\x00\x00"s, false, Kind::TunnelReady},
      {"\x00\x5b\x00\x00\x00\x00\x00\x00"s, false, Kind::Failed},
      {"\x00\x5a\x00"s, false, Kind::NeedMore},
      {"\x00"s, true, Kind::Failed},
  };
  for (const auto& c : cases) {
    Socks4Tunnel tunnel(Named("h", 80), "");
    tunnel.Start();
    const ProxyStep step = Feed(tunnel, c.reply, c.closed);
    EXPECT_EQ(step.kind, c.kind);
    if (step.kind == Kind::Failed) {
      // Every failure reports 10061 with the same description.
      EXPECT_EQ(step.number, 10061);
      EXPECT_EQ(step.description, "Unauthorized Proxy access");
    }
  }
}

TEST(Socks5Tunnel, WithoutCredentialsGreetsThenConnectsByName) {
  Socks5Tunnel tunnel(Named("h", 443), "", "", false);
  // Greeting: version 5, one method, method 0 (no authentication).
  EXPECT_EQ(tunnel.Start().bytes, "\x05\x01\x00"s);
  // After the proxy picks method 0: version 5, command 1, reserved 0, type 3 (a name), length 1,
  // "h", port 443 as 01 bb.
  EXPECT_EQ(Feed(tunnel, "\x05\x00"s).bytes, "\x05\x01\x00\x03\x01h\x01\xbb"s);
  std::string reply = "\x05\x00\x00\x01\x7f\x00\x00\x01\x01"s;
  // An IPv4 bound address needs 4 address bytes and 2 port bytes, and only one port byte is here.
  EXPECT_EQ(tunnel.Receive(reply, false).kind, Kind::NeedMore) << "the port's second byte is missing";
  reply +=
      "\xbb"
      "data"s;
  EXPECT_EQ(tunnel.Receive(reply, false).kind, Kind::TunnelReady);
  EXPECT_EQ(reply, "data");
}

TEST(Socks5Tunnel, CredentialsGoOnlyWhenTheProxyChoosesThem) {
  Socks5Tunnel chosen(Named("h", 80), "user", "pw", true);
  // With credentials two methods are offered: 2 (user and password) and 0.
  EXPECT_EQ(chosen.Start().bytes, "\x05\x02\x02\x00"s);
  // The proxy picks 2, so the sub-negotiation goes: version 1, then user and password, each after
  // a length byte.
  EXPECT_EQ(Feed(chosen, "\x05\x02"s).bytes, "\x01\x04user\x02pw"s);
  // Status 0 accepts the password and the connect request follows.
  EXPECT_EQ(Feed(chosen, "\x01\x00"s).bytes, "\x05\x01\x00\x03\x01h\x00\x50"s);
  EXPECT_EQ(Feed(chosen, "\x05\x00\x00\x03\x01h\x00\x50"s).kind, Kind::TunnelReady);

  // This target has an IPv4 address and sendName false; the proxy picks method 0, so no
  // credentials go and the request carries type 1.
  Socks5Tunnel skipped(TunnelTarget{"h", 80, 0x0100007F, false, {}}, "user", "pw", true);
  skipped.Start();
  EXPECT_EQ(Feed(skipped, "\x05\x00"s).bytes, "\x05\x01\x00\x01\x7f\x00\x00\x01\x00\x50"s);
  const ProxyStep refused = Feed(skipped, "\x05\x01\x00\x01\x00\x00\x00\x00\x00\x00"s);
  // The next reply is judged as the connect answer, not as a password status.
  EXPECT_EQ(refused.description, "Proxy Request Rejected or Failed") << "judged as the connect answer";
}

// An address resolved here goes with its own type: 1 and 4 bytes for IPv4, 4 and 16 for IPv6.
TEST(Socks5Tunnel, TheConnectRequestCarriesAnAddressOfEitherFamily) {
  struct Case {
    std::string address;
    std::string request;
  } cases[] = {
      {"127.0.0.1", "\x05\x01\x00\x01\x7f\x00\x00\x01\x01\xbb"s},
      {"::1", "\x05\x01\x00\x04"s + std::string(15, '\0') + "\x01\x01\xbb"s},
      {"2001:db8::a:b", "\x05\x01\x00\x04\x20\x01\x0d\xb8"s + std::string(8, '\0') + "\x00\x0a\x00\x0b\x01\xbb"s},
  };
  for (const Case& c : cases) {
    TunnelTarget target{"h", 443, 0, false, {}};
    target.TakeAddress(*platform::net::SocketAddress::Parse(c.address));
    Socks5Tunnel tunnel(target, "", "", false);
    tunnel.Start();
    EXPECT_EQ(Feed(tunnel, "\x05\x00"s).bytes, c.request) << c.address;
  }
}

// Whatever address type the proxy names its bound address with, the reply is taken whole
// and only what follows it is the target's.
TEST(Socks5Tunnel, ConnectRepliesOfEveryAddressTypeAreTakenWhole) {
  struct Case {
    std::string name;
    std::string reply;
  } cases[] = {
      {"ipv4", "\x05\x00\x00\x01\x7f\x00\x00\x01\x04\x00"s},
      {"ipv6", "\x05\x00\x00\x04"s + std::string(15, '\0') + "\x01\x04\x00"s},
      {"name", "\x05\x00\x00\x03\x09localhost\x04\x00"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Socks5Tunnel tunnel(Named("h", 80), "", "", false);
    tunnel.Start();
    Feed(tunnel, "\x05\x00"s);
    std::string received;
    // Each prefix shorter than the whole reply must give NeedMore, so the reply length comes from
    // the address type and, for a name, its length byte 9.
    for (char byte : c.reply.substr(0, c.reply.size() - 1)) {
      received += byte;
      ASSERT_EQ(tunnel.Receive(received, false).kind, Kind::NeedMore) << received.size() << " bytes";
    }
    // The last byte arrives together with the target's first bytes, which must stay.
    received += c.reply.back() + "HTTP/1.1"s;
    EXPECT_EQ(tunnel.Receive(received, false).kind, Kind::TunnelReady);
    EXPECT_EQ(received, "HTTP/1.1");
  }
}

TEST(Socks5Tunnel, Refusals) {
  struct Case {
    std::vector<std::string> replies;
    std::string description;
  };
  // ff rejects every method, password status 1 refuses the credentials, and connect reply code 5
  // rejects the request.
  const std::vector<Case> cases = {
      {{"\x05\xff"s}, "Proxy Authentication Method not Accepted"},
      {{"\x05\x02"s, "\x01\x01"s}, "Proxy Password not Accepted"},
      {{"\x05\x02"s, "\x01\x00"s, "\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00"s}, "Proxy Request Rejected or Failed"},
  };
  for (const auto& c : cases) {
    Socks5Tunnel tunnel(Named("h", 80), "u", "p", true);
    tunnel.Start();
    ProxyStep step;
    for (const auto& reply : c.replies) step = Feed(tunnel, reply);
    EXPECT_EQ(step.kind, Kind::Failed);
    EXPECT_EQ(step.number, 10061);
    EXPECT_EQ(step.description, c.description);
  }
}

// Each field goes after a single length byte, so 256 bytes cannot be sent: Start fails with 10063
// and sends nothing.
TEST(Socks5Tunnel, FieldsLongerThan255BytesSendNothing) {
  const std::string longText(256, 'x');
  const std::vector<Socks5Tunnel> tunnels = {
      Socks5Tunnel(Named(longText, 80), "", "", false),
      Socks5Tunnel(Named("h", 80), longText, "p", true),
      Socks5Tunnel(Named("h", 80), "u", longText, true),
  };
  for (Socks5Tunnel tunnel : tunnels) {
    const ProxyStep step = tunnel.Start();
    EXPECT_EQ(step.kind, Kind::Failed);
    EXPECT_EQ(step.number, 10063);
    EXPECT_TRUE(step.bytes.empty());
  }
  // 255 bytes still fit in the length byte and the greeting goes out.
  EXPECT_EQ(Socks5Tunnel(Named(std::string(255, 'x'), 80), "", "", false).Start().kind, Kind::Send);

  // Credentials not offered, yet the proxy chooses the password method.
  Socks5Tunnel unasked(Named("h", 80), longText, "p", false);
  ASSERT_EQ(unasked.Start().kind, Kind::Send);
  std::string reply = "\x05\x02";
  const ProxyStep step = unasked.Receive(reply, false);
  EXPECT_EQ(step.kind, Kind::Failed);
  EXPECT_EQ(step.number, 10063);
  EXPECT_TRUE(step.bytes.empty());
}

}  // namespace
}  // namespace netcourier
