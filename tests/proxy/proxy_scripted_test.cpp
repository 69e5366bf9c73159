// Requests through scripted proxies that send the replies a real proxy will not: each
// failure reaches the host as exactly one OnError, and a tunnel that stands carries the
// request to the peer behind it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "request/PeerFixture.h"
#include "util/component_log.h"

namespace testpeer {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::ElementsAre;

const std::string kPage = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello";

// What the proxy received on its first connection; the peer records it a moment after it
// answered, so the record is awaited.
std::string ReceivedBy(const ScriptedPeer& proxy) {
  PumpUntil([&] { return !proxy.Received(0).empty(); });
  return proxy.Received(0);
}

class ProxyTest : public RequestTest {
 protected:
  // A request for http://target/p through the peer as a proxy of the given kind.
  bool Fetch(const ScriptedPeer& proxy, int32_t kind, const std::string& user = "", const std::string& pw = "") {
    courier->UseProxy(kind);
    courier->ProxyRemoteDNS(true);
    courier->ProxySetting("127.0.0.1", proxy.Port(), user, pw);
    return courier->getHTTP("http://target/p", 80);
  }
};

// A length on the proxy's 200 announces no body: what follows is the target's.
TEST_F(ProxyTest, http_tunnel_carries_the_request_and_hides_the_proxy_reply) {
  for (const std::string reply : {"HTTP/1.0 200 Connection established\r\n\r\n",
                                  "HTTP/1.1 200 Connection established\r\nContent-Length: 40\r\n\r\n"}) {
    ScriptedPeer proxy(Script({Answer({Send(reply), ReadRequest(), Send(kPage), Close()})}));
    EXPECT_TRUE(Fetch(proxy, 1)) << reply;
    EXPECT_EQ(courier->Body(), "hello") << reply;
    EXPECT_TRUE(ReceivedBy(proxy).starts_with("CONNECT target:80 HTTP/1.0\r\nUser-agent: "));
    EXPECT_NE(ReceivedBy(proxy).find("\r\n\r\nGET /p HTTP/1.1\r\n"), std::string::npos);
  }
}

TEST_F(ProxyTest, http_proxy_failures_are_reported_once) {
  struct Case {
    std::string reply;
    std::string event;
  };
  const std::string notFound = "HTTP/1.0 404 Not Found\r\n\r\n";
  const std::vector<Case> cases = {
      {"HTTP/1.0 403 Forbidden\r\nContent-Length: 4\r\n\r\nnope", "Error 403 Access Forbidden []"},
      {notFound, "Error 0 Undefined Error - \r\n" + notFound + " []"},
      {"HTTP/1.0 407 x\r\nProxy-Authenticate: Digest realm=\"r\"\r\n\r\n",
       "Error 407 Unsupported Proxy Authentification required []"},
      {"HTTP/1.0 403 For", "Error 403 Access Forbidden []"},  // cut short by the close
  };
  for (const auto& c : cases) {
    host->events.clear();
    ScriptedPeer proxy(Script({Answer({Send(c.reply), Close()})}));
    EXPECT_FALSE(Fetch(proxy, 1));
    PumpFor(100ms);
    EXPECT_THAT(host->events, ElementsAre(c.event)) << c.reply;
  }
}

TEST_F(ProxyTest, ntlm_proxy_offering_only_negotiate_is_refused_once) {
  const std::string reply = "HTTP/1.0 407 x\r\nProxy-Authenticate: Negotiate\r\nContent-Length: 0\r\n\r\n";
  ScriptedPeer proxy(Script({Answer({Send(reply), Hold()})}));
  EXPECT_FALSE(Fetch(proxy, 4, "tester", "secret"));
  EXPECT_THAT(host->events, ElementsAre("Error 0 A Undefined NTLM Error - \r\n" + reply + " []"));
  EXPECT_NE(ReceivedBy(proxy).find("Proxy-Authorization: NTLM TlRMTVNTUAAB"), std::string::npos);
}

// A challenge that gives no answer token (longer than any token, or none at all, which
// makes the step raise) ends in one OnError that names NTLM, with no empty answer sent to
// a proxy that may have gone; a step that raised is logged under the reply's handler.
TEST_F(ProxyTest, ntlm_challenge_without_an_answer_is_one_ntlm_error) {
  struct Case {
    std::string challengeLine;
    bool raises;
  };
  const std::vector<Case> cases = {
      {"Proxy-Authenticate: NTLM " + std::string(4000, 'A'), false},
      {"Proxy-Authenticate: NTLM", true},
  };
  for (const auto& c : cases) {
    host->events.clear();
    const std::streamoff logMark = util_test::ComponentLogMark();
    ScriptedPeer proxy(OneReply("HTTP/1.0 407 x\r\n" + c.challengeLine + "\r\nContent-Length: 0\r\n\r\n"));
    EXPECT_FALSE(Fetch(proxy, 4, "tester", "secret")) << c.challengeLine.size();
    PumpFor(100ms);
    EXPECT_THAT(host->events, ElementsAre("Error 10051 Unable to connect to Proxy - NTLM Error []"))
        << c.challengeLine.size();
    EXPECT_EQ(ReceivedBy(proxy).find("CONNECT", 1), std::string::npos) << "an answer went out";
    const std::string log = util_test::ComponentLogSince(logMark);
    EXPECT_EQ(log.find("Call Stack: CSocket.ParseProxyEvent(dataLen=") != std::string::npos, c.raises) << log;
    EXPECT_EQ(log.find("CSocket.PostProxyEvent"), std::string::npos) << log;
  }
}

TEST_F(ProxyTest, socks4_refusal_91_is_unauthorized_access) {
  ScriptedPeer proxy(Script({json::array({Read(17), Send("\x00\x5b\x00\x00\x00\x00\x00\x00"s), Hold()})}));
  EXPECT_FALSE(Fetch(proxy, 2, "u"));
  EXPECT_THAT(host->events, ElementsAre("Error 10061 Unauthorized Proxy access []"));
  EXPECT_EQ(ReceivedBy(proxy), "\x04\x01\x00\x50\x00\x00\x00\x01u\x00target\x00"s);
}

TEST_F(ProxyTest, socks5_tunnel_with_reply_in_pieces) {
  ScriptedPeer proxy(
      Script({json::array({Read(3), Send("\x05\x00"s), Read(13), Send("\x05\x00\x00\x01\x7f"s), Pause(50),
                           Send("\x00\x00\x01\x00\x50"s), ReadRequest(), Send(kPage), Close()})}));
  EXPECT_TRUE(Fetch(proxy, 3));
  EXPECT_EQ(courier->Body(), "hello");
  EXPECT_TRUE(ReceivedBy(proxy).starts_with("\x05\x01\x00\x05\x01\x00\x03\x06target\x00\x50GET /p"s));
}

// A target resolved here as an IPv6 address goes as one (type 4); the proxy's reply names
// its bound address by any type, whole or in pieces.
TEST_F(ProxyTest, socks5_carries_an_ipv6_target_and_takes_every_form_of_reply) {
  const std::string ipv6Loopback = std::string(15, '\0') + "\x01";
  const std::string connect = "\x05\x01\x00\x04"s + ipv6Loopback + "\x00\x50"s;
  struct Case {
    std::string name;
    std::vector<std::string> pieces;  // the connect reply as the proxy sends it
  } cases[] = {
      {"ipv6_bound_whole", {"\x05\x00\x00\x04"s + ipv6Loopback + "\x9c\x40"s}},
      {"ipv6_bound_in_pieces",
       {"\x05\x00\x00"s, "\x04"s + ipv6Loopback.substr(0, 7), ipv6Loopback.substr(7) + "\x9c", "\x40"}},
      {"name_bound_in_pieces", {"\x05\x00\x00\x03\x09loc"s, "alhost\x9c"s, "\x40"s}},
      {"ipv4_bound", {"\x05\x00\x00\x01\x7f\x00\x00\x01\x9c\x40"s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host->events.clear();
    json actions = json::array({Read(3), Send("\x05\x00"s), Read(connect.size())});
    for (const std::string& piece : c.pieces) {
      actions.push_back(Send(piece));
      actions.push_back(Pause(30));
    }
    for (json action : {ReadRequest(), Send(kPage), Close()}) actions.push_back(action);
    ScriptedPeer proxy(Script({actions}));
    courier->UseProxy(3);
    courier->ProxyRemoteDNS(false);
    courier->ProxySetting("127.0.0.1", proxy.Port());
    EXPECT_TRUE(courier->getHTTP("http://[::1]/p", 80));
    EXPECT_THAT(host->events, ElementsAre("Completed 1 0 hello []"));
    const std::string received = ReceivedBy(proxy);
    EXPECT_TRUE(received.starts_with("\x05\x01\x00"s + connect + "GET /p HTTP/1.1\r\n")) << Hex(received);
    EXPECT_NE(received.find("\r\nHost: [::1]\r\n"), std::string::npos) << received;
  }
}

// SOCKS 4 cannot carry an IPv6 address: one error and nothing sent; SOCKS 4a carries the
// name for the proxy to resolve.
TEST_F(ProxyTest, socks4_refuses_an_ipv6_address_but_4a_sends_the_name) {
  struct Case {
    bool remoteDNS;
    std::string sent;
    std::string event;
  } cases[] = {
      {false, "",
       "Error 10047 SOCKS 4 proxy: cannot carry an IPv6 address (SOCKS 4a lets the proxy resolve the name) []"},
      {true, "\x04\x01\x00\x50\x00\x00\x00\x01u\x00::1\x00"s, "Completed 1 0 hello []"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remoteDNS);
    host->events.clear();
    const json granting = json::array(
        {Read(c.sent.size()), Send("\x00\x5a\x00\x00\x00\x00\x00\x00"s), ReadRequest(), Send(kPage), Close()});
    ScriptedPeer proxy(Script({c.remoteDNS ? granting : json::array({ExpectEof()})}));
    courier->UseProxy(2);
    courier->ProxyRemoteDNS(c.remoteDNS);
    courier->ProxySetting("127.0.0.1", proxy.Port(), "u");
    EXPECT_EQ(courier->getHTTP("http://[::1]/p", 80), c.remoteDNS);
    EXPECT_THAT(host->events, ElementsAre(c.event));
    ASSERT_TRUE(PumpUntil([&] { return proxy.Connections().size() == 1; }));
    // Refused: nothing at all goes to the proxy; else the request follows the 4a one.
    const std::string received = proxy.Received(0);
    EXPECT_EQ(c.remoteDNS ? received.substr(0, c.sent.size()) : received, c.sent) << Hex(received);
  }
}

TEST_F(ProxyTest, socks5_method_255_is_reported_once) {
  ScriptedPeer proxy(Script({json::array({Read(3), Send("\x05\xff"s), Hold()})}));
  EXPECT_FALSE(Fetch(proxy, 3));
  EXPECT_THAT(host->events, ElementsAre("Error 10061 Proxy Authentication Method not Accepted []"));
}

// The tunnel's own requests complete before the request does: that must not count as sent.
TEST_F(ProxyTest, request_not_sent_in_time_through_a_tunnel_fails) {
  ScriptedPeer proxy(Script({json::array(
      {Read(3), Send("\x05\x00"s), Read(13), Send("\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x50"s), Hold()})}));
  courier->SetTimeouts(2, 1);
  courier->UseProxy(3);
  courier->ProxyRemoteDNS(true);
  courier->ProxySetting("127.0.0.1", proxy.Port());
  EXPECT_FALSE(courier->getHTTP("http://target/p", 80, true, "", "", "", std::string(8 << 20, 'f')));
  EXPECT_THAT(host->events, ElementsAre("Error 99 Request timed out []"));
}

TEST_F(ProxyTest, silent_proxy_ends_with_the_connect_timeout) {
  courier->SetTimeouts(1, 5);
  ScriptedPeer proxy(Script({json::array({Hold()})}));
  EXPECT_FALSE(Fetch(proxy, 3));
  EXPECT_THAT(host->events, ElementsAre("Error 99 Connection Timeout []"));
}

}  // namespace
}  // namespace testpeer
