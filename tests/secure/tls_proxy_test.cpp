// TLS through real proxies on loopback: the channel's own CSocket carries the tunnel, so
// the handshake and the certificate check run end to end through it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(Kinds, TlsThroughProxy,
                         testing::Values(Tunnel{"squid_connect", 1, "squid_plain"}, Tunnel{"dante_socks4", 2, "dante"},
                                         Tunnel{"dante_socks5", 3, "dante"}),
                         [](const testing::TestParamInfo<Tunnel>& info) { return info.param.name; });

}  // namespace
}  // namespace testpeer
