// Requests reach a private nginx through real proxies on loopback (started by the CTest
// fixtures): squid, tinyproxy, dante, microsocks and ssh -D; squid and dante over IPv6 too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "proxy/ProxyServers.h"
#include "request/PeerFixture.h"

namespace testpeer {
namespace {

using testing::ElementsAre;

// One row of the parameterised proxy test: the kind passed to UseProxy, the key of the proxy's
// port in Proxies(), whether the proxy resolves the target name, and the keys of its credentials
// in ProxyText.
struct ProxyCase {
  std::string name;
  int32_t kind;
  std::string portKey;
  bool remoteDNS;
  std::string targetHost;
  // An empty key sends no credential; a passwordKey of "wrong" is sent as that literal text
  // instead of a looked-up password.
  std::string userKey, passwordKey;
  std::string domain;
  std::string expectedError;  // empty: the page arrives
};

// A case prints as its name: GoogleTest would otherwise print its bytes, padding included, which
// were never written.
void PrintTo(const ProxyCase& c, std::ostream* out) { *out << c.name; }

class RealProxy : public RequestTest, public testing::WithParamInterface<ProxyCase> {
 protected:
  // The base SetUp runs first so that the courier exists before the skip check and the timeouts.
  void SetUp() override {
    RequestTest::SetUp();
    if (!ServersStarted()) GTEST_SKIP() << "run through CTest, which starts the proxies";
    courier->SetTimeouts(5, 10);
  }
};

TEST_P(RealProxy, request_reaches_nginx_or_fails_once) {
  const ProxyCase& c = GetParam();
  // A proxy missing from Proxies() was not started on this machine, so its cases are skipped
  // rather than failed.
  if (!Proxies().contains(c.portKey)) GTEST_SKIP() << c.portKey << " was not started";
  const std::string user = c.userKey.empty() ? "" : ProxyText(c.userKey);
  const std::string password = c.passwordKey.empty() ? "" : ProxyText(c.passwordKey);
  // A user key that yields empty text means the account was never set up, so the case is skipped
  // instead of sending an empty name.
  if (!c.userKey.empty() && user.empty()) GTEST_SKIP() << "no account for " << c.name;
  courier->UseProxy(c.kind);
  courier->ProxyRemoteDNS(c.remoteDNS);
  // The proxy is reached on IPv4 loopback; the target host given to getHTTP is what the proxy must
  // connect to.
  courier->ProxySetting("127.0.0.1", Proxies()[c.portKey].get<int32_t>(), user,
                        c.passwordKey == "wrong" ? "wrong" : password, c.domain);
  const int32_t port = Nginx()["port"].get<int32_t>();
  // With remoteDNS set, a name such as "localhost" is passed through for the proxy to resolve.
  const bool fetched = courier->getHTTP("http://" + c.targetHost + "/index.txt", port);
  if (c.expectedError.empty()) {
    EXPECT_TRUE(fetched) << courier->ErrorMessage();
    EXPECT_EQ(courier->Body(), Nginx()["index_text"].get<std::string>());
  } else {
    EXPECT_FALSE(fetched);
    // A refusal must reach the host as exactly one Error event carrying the code and text in
    // expectedError.
    EXPECT_THAT(host->events, ElementsAre("Error " + c.expectedError + " []"));
  }
}

// The name generator uses each case's name, so names must stay unique and contain only letters,
// digits and underscores. Across the rows, kind 1 goes with squid and tinyproxy, 2 and 3 with the
// SOCKS proxies, and 4 with squid's NTLM.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RealProxy,
    testing::Values(
        ProxyCase{"squid_connect", 1, "squid_plain", false, "127.0.0.1", "", "", "", ""},
        ProxyCase{"squid_basic", 1, "squid_auth", false, "127.0.0.1", "basic_user", "basic_password", "", ""},
        ProxyCase{"squid_basic_wrong_password", 1, "squid_auth", false, "127.0.0.1", "basic_user", "wrong", "",
                  "407 Basic Proxy Authentification required"},
        ProxyCase{"squid_ntlm", 4, "squid_auth", false, "127.0.0.1", "basic_user", "basic_password", "TESTDOM", ""},
        ProxyCase{"tinyproxy_connect", 1, "tinyproxy", false, "127.0.0.1", "", "", "", ""},
        ProxyCase{"dante_socks4", 2, "dante", false, "127.0.0.1", "", "", "", ""},
        ProxyCase{"dante_socks5", 3, "dante", false, "127.0.0.1", "", "", "", ""},
        ProxyCase{"dante_socks5_password", 3, "dante", false, "127.0.0.1", "dante_user", "dante_password", "", ""},
        ProxyCase{"microsocks_password", 3, "microsocks", true, "127.0.0.1", "socks_user", "socks_password", "", ""},
        ProxyCase{"microsocks_without_password", 3, "microsocks", true, "127.0.0.1", "", "", "",
                  "10061 Proxy Authentication Method not Accepted"},
        ProxyCase{"ssh_socks4a_name", 2, "ssh_socks", true, "localhost", "", "", "", ""},
        ProxyCase{"ssh_socks5_name", 3, "ssh_socks", true, "localhost", "", "", "", ""}),
    [](const testing::TestParamInfo<ProxyCase>& info) { return info.param.name; });

struct IPv6Case {
  std::string name;
  int32_t kind;
  std::string portKey;
  bool remoteDNS;
  std::string targetHost;
};

// The cases are looped inside one test, so a single courier carries each setting in turn.
class ProxyOverIPv6 : public RequestTest {};

// squid and dante reached at [::1]; nginx listens on both loopback addresses.
TEST_F(ProxyOverIPv6, squid_and_dante_lead_to_either_family) {
  if (!ServersStarted()) GTEST_SKIP() << "run through CTest, which starts the proxies";
  const IPv6Case cases[] = {
      {"squid_connect_to_ipv6", 1, "squid_plain", false, "[::1]"},
      {"squid_connect_to_ipv4", 1, "squid_plain", false, "127.0.0.1"},
      {"dante_socks5_ipv6_address", 3, "dante", false, "[::1]"},
      {"dante_socks5_ipv6_named", 3, "dante", true, "[::1]"},
      {"dante_socks5_ipv4_address", 3, "dante", false, "127.0.0.1"},
      {"dante_socks4_ipv4_address", 2, "dante", false, "127.0.0.1"},
  };
  courier->SetTimeouts(5, 10);
  const int32_t port = Nginx()["port"].get<int32_t>();
  for (const IPv6Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the events keeps an error from one case from showing in the next.
    host->events.clear();
    courier->UseProxy(c.kind);
    courier->ProxyRemoteDNS(c.remoteDNS);
    // Each pass sets the proxy again, reached at [::1] with no credentials, whatever the family of
    // the target.
    courier->ProxySetting("::1", Proxies()[c.portKey].get<int32_t>(), "", "", "");
    EXPECT_TRUE(courier->getHTTP("http://" + c.targetHost + "/index.txt", port)) << courier->ErrorMessage();
    EXPECT_EQ(courier->Body(), Nginx()["index_text"].get<std::string>());
  }
}

}  // namespace
}  // namespace testpeer
