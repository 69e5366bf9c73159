// The proxy tunnel as a connection layer, over a scripted lower connection: what it asks
// of the layer below, what it tells the layer above, and the target's bytes that come in
// the same arrival as the proxy's reply.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "netcourier/net/ProxyTunnelConnection.h"
#include "platform/loop_test_support.h"

namespace {

using netcourier::Connection;
using netcourier::ConnectionEvents;
using netcourier::ProxyKind;
using netcourier::ProxyRoute;
using netcourier::ProxyTunnelConnection;
using testing::ElementsAre;
using namespace std::string_literals;

const platform::net::SocketAddress kLookedUp(0x0100007F, 0);  // 127.0.0.1 (network byte order)

// The layer below: it records what it is asked and raises what the test makes it raise.
class ScriptedLower : public Connection {
 public:
  void Open(const std::string& host, int32_t port) override { opened.push_back(host + ":" + std::to_string(port)); }
  bool IsOpen() const override { return open; }
  bool Send(std::string bytes) override {
    if (failSends) {
      Raise([](ConnectionEvents& l) { l.OnFailed(10054, "reset"); });
      return false;
    }
    sent += bytes;
    return true;
  }
  void Close() override { ++closes; }

  void Opened() {
    open = true;
    Raise([](ConnectionEvents& l) { l.OnOpened(); });
  }
  void Arrive(const std::string& bytes) {
    Raise([&bytes](ConnectionEvents& l) { l.OnDataArrived(bytes); });
  }
  void SendDone() {
    Raise([](ConnectionEvents& l) { l.OnSendDone(); });
  }
  void Closed() {
    open = false;
    Raise([](ConnectionEvents& l) { l.OnClosed(); });
  }
  void Fails(int16_t number) {
    Raise([number](ConnectionEvents& l) { l.OnFailed(number, "lower"); });
  }

  std::vector<std::string> opened;
  std::string sent;
  int closes = 0;
  bool open = false;
  bool failSends = false;
};

struct Recorder : ConnectionEvents {
  void OnOpened() override { events.emplace_back("Opened"); }
  void OnDataArrived(std::string_view bytes) override { events.push_back("Data " + std::string(bytes)); }
  void OnSendDone() override { events.emplace_back("SendDone"); }
  void OnClosed() override { events.emplace_back("Closed"); }
  void OnFailed(int16_t number, const std::string& text) override {
    events.push_back("Failed " + std::to_string(number) + " " + text);
  }
  std::vector<std::string> events;
};

class TunnelLayer : public testing::Test {
 protected:
  // A tunnel of the kind to target:443 through proxy:8080, opened over the scripted lower.
  void Open(ProxyKind kind, int32_t timeOut = 30, bool remoteDNS = true) {
    const ProxyRoute route{kind, {"proxy", 8080, "", "", ""}, remoteDNS};
    tunnel = ProxyTunnelConnection::Create(lower, route, "Agent/1", timeOut, [this](const std::string& host) {
      lookups.push_back(host);
      return kLookedUp;
    });
    tunnel->Advise(upper);
    tunnel->Open("target", 443);
  }

  std::shared_ptr<ScriptedLower> lower = std::make_shared<ScriptedLower>();
  std::shared_ptr<Recorder> upper = std::make_shared<Recorder>();
  std::shared_ptr<ProxyTunnelConnection> tunnel;
  std::vector<std::string> lookups;
};

const std::string kConnectReply = "HTTP/1.0 200 Connection established\r\n\r\n";
const std::string kSocks4Granted = "\x00\x5a\x00\x00\x00\x00\x00\x00"s;

struct ReplyCase {
  std::string name;
  ProxyKind kind;
  std::vector<std::string> arrivals;  // what the proxy and the target send, in arrivals
  std::vector<std::string> upperEvents;
};

// The reply may come in pieces and the target's first bytes with its last piece; they
// reach the layer above after it opened, once, and the proxy's words never do.
TEST_F(TunnelLayer, the_target_bytes_behind_the_proxy_reply_follow_the_opening) {
  const std::vector<ReplyCase> cases = {
      {"connect_reply_alone", ProxyKind::HttpBasic, {kConnectReply}, {"Opened"}},
      {"connect_reply_and_bytes", ProxyKind::HttpBasic, {kConnectReply + "HELLO"}, {"Opened", "Data HELLO"}},
      {"connect_reply_in_pieces",
       ProxyKind::HttpBasic,
       {"HTTP/1.0 200 OK\r\n", "\r", "\nHEL", "LO"},
       {"Opened", "Data HEL", "Data LO"}},
      {"socks4_grant_and_bytes",
       ProxyKind::Socks4,
       {kSocks4Granted.substr(0, 3), kSocks4Granted.substr(3) + "HI"},
       {"Opened", "Data HI"}},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    lower = std::make_shared<ScriptedLower>();
    upper = std::make_shared<Recorder>();
    Open(c.kind);
    EXPECT_THAT(lower->opened, ElementsAre("proxy:8080"));
    lower->Opened();
    EXPECT_FALSE(tunnel->IsOpen());
    EXPECT_TRUE(upper->events.empty());
    for (const std::string& bytes : c.arrivals) lower->Arrive(bytes);
    EXPECT_EQ(upper->events, c.upperEvents);
    EXPECT_TRUE(tunnel->IsOpen());
    tunnel->Close();
  }
}

TEST_F(TunnelLayer, the_conversation_goes_to_the_proxy_and_the_target_gets_only_what_follows) {
  Open(ProxyKind::HttpBasic);
  EXPECT_FALSE(tunnel->Send("too early")) << "the proxy is not the target";
  lower->Opened();
  EXPECT_TRUE(lower->sent.starts_with("CONNECT target:443 HTTP/1.0\r\n")) << lower->sent;
  EXPECT_NE(lower->sent.find("Agent/1"), std::string::npos) << lower->sent;
  lower->SendDone();  // the CONNECT's own: nothing the layer above sent
  lower->Arrive(kConnectReply);
  lower->sent.clear();
  EXPECT_TRUE(tunnel->Send("GET / HTTP/1.1\r\n\r\n"));
  lower->SendDone();
  lower->Closed();
  EXPECT_EQ(lower->sent, "GET / HTTP/1.1\r\n\r\n");
  EXPECT_THAT(upper->events, ElementsAre("Opened", "SendDone", "Closed"));
}

// SOCKS is told the target's address, looked up here, unless the proxy looks the name up.
TEST_F(TunnelLayer, socks_without_remote_names_gets_the_address_looked_up_here) {
  Open(ProxyKind::Socks4, 30, false);
  lower->Opened();
  EXPECT_THAT(lookups, ElementsAre("target"));
  EXPECT_EQ(lower->sent, "\x04\x01\x01\xbb\x7f\x00\x00\x01\x00"s);
}

struct FailureCase {
  std::string name;
  std::function<void(ScriptedLower&)> drive;  // after the lower layer opened
  std::vector<std::string> upperEvents;
};

// Each failure reaches the layer above once, with the numbers and texts of the socket
// that tunnels by itself; the proxy's words after it are nobody's data.
TEST_F(TunnelLayer, a_failed_attempt_is_reported_once_and_nothing_of_the_proxy_follows) {
  const std::vector<FailureCase> cases = {
      {"refused_with_bytes_after",
       [](ScriptedLower& l) {
         l.Arrive("HTTP/1.0 403 Forbidden\r\n\r\n");
         l.Arrive("more words");
       },
       {"Failed 403 Access Forbidden"}},
      {"reply_cut_short_by_the_close",
       [](ScriptedLower& l) {
         l.Arrive("HTTP/1.0 403 For");
         l.Closed();
       },
       {"Failed 403 Access Forbidden", "Closed"}},
      {"failure_below_during_the_conversation", [](ScriptedLower& l) { l.Fails(10054); }, {"Failed 10054 lower"}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    lower = std::make_shared<ScriptedLower>();
    upper = std::make_shared<Recorder>();
    Open(ProxyKind::HttpBasic);
    lower->Opened();
    c.drive(*lower);
    EXPECT_EQ(upper->events, c.upperEvents);
    EXPECT_FALSE(tunnel->IsOpen());
  }
}

// A send the layer below refuses inside the call means the proxy cannot be reached,
// whatever the socket's own number was.
TEST_F(TunnelLayer, a_request_to_the_proxy_that_cannot_be_sent_is_10051) {
  Open(ProxyKind::Socks5);
  lower->failSends = true;
  lower->Opened();
  EXPECT_THAT(upper->events, ElementsAre("Failed 10051 Unable to connect to Proxy"));
}

// The connect time-out runs from Open to the tunnel, across the connection to the proxy.
TEST_F(TunnelLayer, a_proxy_that_never_answers_ends_with_the_connect_timeout) {
  Open(ProxyKind::HttpBasic, 1);
  lower->Opened();
  ASSERT_TRUE(loop_test::PumpUntil([&] { return !upper->events.empty(); }));
  EXPECT_THAT(upper->events, ElementsAre("Failed 99 Connection Timeout"));
  EXPECT_EQ(lower->closes, 1);
}

}  // namespace
