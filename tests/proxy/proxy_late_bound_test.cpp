// The late-bound interface carries the proxy settings: a request through squid with NTLM
// set up by member names alone (only the shared library, its class from the registry).
#include <gtest/gtest.h>

#include "platform/com/ClassRegistry.h"
#include "platform/com/Object.h"
#include "proxy/ProxyServers.h"

namespace testpeer {
namespace {

class RealProxyLateBound : public testing::Test {
 protected:
  static void SetUpTestSuite() { platform::com::LoadClassLibrary(NETCOURIER_LIBRARY); }
};

TEST_F(RealProxyLateBound, ntlm_tunnel_set_up_by_name) {
  if (!ServersStarted()) GTEST_SKIP() << "run through CTest, which starts the proxies";
  using platform::com::InvokeKind;
  using platform::com::Variant;
  const platform::com::ObjectRef courier = platform::com::CreateObject("Corvane.Netcourier");
  ASSERT_TRUE(courier);
  Variant kind[] = {int32_t{4}};
  courier->InvokeByName("UseProxy", InvokeKind::PropertyPut, kind);
  Variant settings[] = {Variant("127.0.0.1"), Proxies()["squid_auth"].get<int32_t>(), Variant("tester"),
                        Variant("secret"), Variant("TESTDOM")};
  courier->InvokeByName("ProxySetting", InvokeKind::Method, settings);
  const int32_t port = Nginx()["port"].get<int32_t>();
  Variant request[] = {Variant("http://127.0.0.1/index.txt"), port};
  EXPECT_EQ(courier->InvokeByName("getHTTP", InvokeKind::Method, request), Variant(true));
  EXPECT_EQ(courier->InvokeByName("Body", InvokeKind::PropertyGet, {}),
            Variant(Nginx()["index_text"].get<std::string>()));
  EXPECT_EQ(courier->InvokeByName("UseProxy", InvokeKind::PropertyGet, {}), Variant(int32_t{4}));
}

}  // namespace
}  // namespace testpeer
