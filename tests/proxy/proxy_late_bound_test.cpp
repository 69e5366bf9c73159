// The late-bound interface carries the proxy settings: a request through squid with NTLM
// set up by member names alone, through the installed library's public header only.
#include <gtest/gtest.h>

#include <vector>

#include "netcourier/Netcourier.h"
#include "proxy/ProxyServers.h"

namespace testpeer {
namespace {

using netcourier::CallKind;
using netcourier::Value;

TEST(RealProxyLateBound, ntlm_tunnel_set_up_by_name) {
  if (!ServersStarted()) GTEST_SKIP() << "run through CTest, which starts the proxies";
  const auto courier = netcourier::CreateObject("Corvane.Netcourier");
  ASSERT_TRUE(courier);
  std::vector<Value> kind{int32_t{4}};
  courier->Invoke("UseProxy", CallKind::PropertyPut, kind);
  std::vector<Value> settings{std::string("127.0.0.1"), Proxies()["squid_auth"].get<int32_t>(), std::string("tester"),
                              std::string("secret"), std::string("TESTDOM")};
  courier->Invoke("ProxySetting", CallKind::Method, settings);
  std::vector<Value> request{std::string("http://127.0.0.1/index.txt"), Nginx()["port"].get<int32_t>()};
  EXPECT_EQ(courier->Invoke("getHTTP", CallKind::Method, request), Value(true));
  EXPECT_EQ(courier->Invoke("Body", CallKind::PropertyGet), Value(Nginx()["index_text"].get<std::string>()));
  EXPECT_EQ(courier->Invoke("UseProxy", CallKind::PropertyGet), Value(int32_t{4}));
}

}  // namespace
}  // namespace testpeer
