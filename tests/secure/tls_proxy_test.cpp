// TLS through real proxies on loopback, so the handshake and the certificate check run end
// to end through the tunnel: a request's stack (socket, tunnel layer, channel), and a
// channel used on its own, whose own socket tunnels by itself; and HTTP/2 in cleartext, whose
// stack has no channel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "netcourier/secure/TlsChannel.h"
#include "proxy/ProxyServers.h"
#include "request/PeerFixture.h"
#include "secure/SecureServers.h"

namespace testpeer {
namespace {

using testing::ElementsAre;

const json kTls = securetest::ReadState(TLS_STATE);

struct Tunnel {
  std::string name;
  int32_t kind;  // the proxy kinds of UseProxy
  std::string portKey;
};

// A tunnel prints as its name: GoogleTest would otherwise print its bytes, padding included,
// which were never written.
void PrintTo(const Tunnel& t, std::ostream* out) { *out << t.name; }

class TlsThroughProxy : public RequestTest, public testing::WithParamInterface<Tunnel> {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    ASSERT_TRUE(Proxies().is_object() && kTls.contains("ports")) << "run through CTest, which starts the servers";
    courier->SetTimeouts(5, 10);
    courier->CAFile(kTls["files"]["ca"]);
  }
};

TEST_P(TlsThroughProxy, the_checked_page_arrives_and_a_wrong_name_is_still_refused) {
  const Tunnel& t = GetParam();
  if (!Proxies().contains(t.portKey)) GTEST_SKIP() << t.portKey << " was not started";
  courier->UseProxy(t.kind);
  courier->ProxySetting("127.0.0.1", Proxies()[t.portKey].get<int32_t>(), "", "", "");
  const int32_t port = kTls["ports"]["good"];
  EXPECT_TRUE(courier->getHTTP("https://127.0.0.1/index.txt", port)) << courier->ErrorMessage();
  EXPECT_EQ(courier->Body(), kTls["index_text"].get<std::string>());

  host->events.clear();
  EXPECT_FALSE(courier->getHTTP("https://localhost/index.txt", port));
  EXPECT_THAT(host->events, ElementsAre("Error 99 The server's certificate does not name the host localhost []"));
}

// The connection preface goes through the tunnel as the first bytes past the proxy's answer.
TEST_P(TlsThroughProxy, http2_in_cleartext_goes_through_the_tunnel_too) {
  const Tunnel& t = GetParam();
  if (!Proxies().contains(t.portKey)) GTEST_SKIP() << t.portKey << " was not started";
  courier->UseProxy(t.kind);
  courier->ProxySetting("127.0.0.1", Proxies()[t.portKey].get<int32_t>(), "", "", "");
  courier->HttpVersion("2-prior-knowledge");
  EXPECT_TRUE(courier->getHTTP("http://127.0.0.1/protocol", kTls["ports"]["h2c"].get<int32_t>()))
      << courier->ErrorMessage();
  EXPECT_EQ(courier->Body(), "HTTP/2.0");
  EXPECT_TRUE(courier->Head().starts_with("HTTP/2 200\r\n")) << courier->Head();
}

struct ChannelListener : netcourier::clsSSLEvents {
  void SSLConnect() override { connected = true; }
  void SSLClose() override { closed = true; }
  void SSLData(std::string& sData) override { data += std::exchange(sData, {}); }
  void SSLError(int16_t& Number, std::string& Description) override {
    failure = std::to_string(Number) + " " + Description;
  }
  bool connected = false;
  bool closed = false;
  std::string data;
  std::string failure;
};

TEST_P(TlsThroughProxy, a_channel_on_its_own_tunnels_through_its_proxy_settings) {
  const Tunnel& t = GetParam();
  if (!Proxies().contains(t.portKey)) GTEST_SKIP() << t.portKey << " was not started";
  const auto listener = std::make_shared<ChannelListener>();
  const auto channel = netcourier::TlsChannel::Create();
  channel->Advise(listener);
  channel->CAFile(kTls["files"]["ca"]);
  channel->TimeOut(5);
  channel->UseProxy(t.kind);
  channel->ProxyRemoteDNS(false);  // as a request sends it: the address, resolved here
  channel->ProxySetting("127.0.0.1", Proxies()[t.portKey].get<int32_t>(), "", "", "");
  channel->ConnectSSL("127.0.0.1", kTls["ports"]["good"].get<int32_t>());
  ASSERT_TRUE(PumpUntil([&] { return listener->connected || !listener->failure.empty(); })) << "no handshake";
  ASSERT_TRUE(listener->connected) << listener->failure;
  std::string request = "GET /index.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  ASSERT_TRUE(channel->SendSSL(request));
  ASSERT_TRUE(PumpUntil([&] { return listener->closed || !listener->failure.empty(); }));
  EXPECT_EQ(listener->failure, "");
  EXPECT_TRUE(listener->data.starts_with("HTTP/1.1 200 OK\r\n")) << listener->data;
  EXPECT_TRUE(listener->data.ends_with(kTls["index_text"].get<std::string>())) << listener->data;
}

INSTANTIATE_TEST_SUITE_P(Kinds, TlsThroughProxy,
                         testing::Values(Tunnel{"squid_connect", 1, "squid_plain"}, Tunnel{"dante_socks4", 2, "dante"},
                                         Tunnel{"dante_socks5", 3, "dante"}),
                         [](const testing::TestParamInfo<Tunnel>& info) { return info.param.name; });

}  // namespace
}  // namespace testpeer
