// The thread's pool of idle connections on its own: what makes two connections different,
// which one a request takes, the caps, and what ends an idle connection.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "netcourier/request/ConnectionPool.h"
#include "platform/loop_test_support.h"

namespace netcourier {
namespace {

// A connection that stands until closed and raises what the test tells it to.
class StandingConnection final : public Connection {
 public:
  // Does nothing, and open starts true, so Put accepts the connection as live.
  void Open(const std::string&, int32_t) override {}
  bool IsOpen() const override { return open; }
  bool Send(std::string) override { return true; }
  void Close() override {
    ++closes;
    open = false;
  }
  // Makes the protected Raise public, so a test can fire events at whichever listener the pool
  // registered.
  void Raise(const std::function<void(ConnectionEvents&)>& event) { Connection::Raise(event); }

  bool open = true;
  int closes = 0;
};

std::shared_ptr<StandingConnection> Standing() { return std::make_shared<StandingConnection>(); }

class ConnectionPoolTest : public testing::Test {
 protected:
  // Empties the pool after each test, so no idle entry outlives its fixture.
  void TearDown() override { pool.Clear(); }
  ConnectionPool pool;
};

// TLS with a CA file is the base; each case changes one thing from it.
ConnectionSettings Settings() {
  ConnectionSettings settings;
  settings.secureChannel = SecureChannelKind::Tls;
  settings.caFile = "/ca.pem";
  return settings;
}

TEST(PoolKey, differs_by_all_that_makes_a_connection_different_and_by_nothing_else) {
  // The cases below expect equality only for a host in other letter case and for proxy fields on a
  // Direct route; every other change must give a different key.
  const PoolKey base = PoolKeyOf(Settings(), true, "api.test", 443);
  struct Case {
    const char* name;
    std::function<PoolKey()> key;
    bool same;
  };
  const auto withProxy = [](ProxyKind kind, const std::string& user, bool remoteDns) {
    ConnectionSettings s = Settings();
    s.useProxy = kind;
    s.proxy = {"proxy", 1080, user, "", ""};
    s.proxyRemoteDNS = remoteDns;
    return s;
  };
  const Case cases[] = {
      {"host in another case", [] { return PoolKeyOf(Settings(), true, "API.Test", 443); }, true},
      {"plain scheme", [] { return PoolKeyOf(Settings(), false, "api.test", 443); }, false},
      {"other host", [] { return PoolKeyOf(Settings(), true, "web.test", 443); }, false},
      {"other port", [] { return PoolKeyOf(Settings(), true, "api.test", 8443); }, false},
      {"other CA file",
       [] {
         ConnectionSettings s = Settings();
         s.caFile = "/other.pem";
         return PoolKeyOf(s, true, "api.test", 443);
       },
       false},
      {"checks off",
       [] {
         ConnectionSettings s = Settings();
         s.checkServer = false;
         return PoolKeyOf(s, true, "api.test", 443);
       },
       false},
      {"SSL 2.0",
       [] {
         ConnectionSettings s = Settings();
         s.secureChannel = SecureChannelKind::Ssl2;
         return PoolKeyOf(s, true, "api.test", 443);
       },
       false},
      {"IPv4 only",
       [] {
         ConnectionSettings s = Settings();
         s.ipResolve = 4;
         return PoolKeyOf(s, true, "api.test", 443);
       },
       false},
      {"through a SOCKS 5 proxy",
       [&] { return PoolKeyOf(withProxy(ProxyKind::Socks5, "", false), true, "api.test", 443); }, false},
      {"proxy settings left over on a direct route",
       [&] { return PoolKeyOf(withProxy(ProxyKind::Direct, "u", true), true, "api.test", 443); }, true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.key() == base, c.same) << c.name;
  EXPECT_NE(PoolKeyOf(withProxy(ProxyKind::Socks5, "u", false), true, "api.test", 443),
            PoolKeyOf(withProxy(ProxyKind::Socks5, "v", false), true, "api.test", 443))
      << "another proxy user";
  EXPECT_NE(PoolKeyOf(withProxy(ProxyKind::HttpBasic, "", false), true, "api.test", 443),
            PoolKeyOf(withProxy(ProxyKind::Socks5, "", false), true, "api.test", 443))
      << "another proxy kind";
  ConnectionSettings otherCa = Settings();
  otherCa.caFile = "/other.pem";
  // On the plain scheme the CA file plays no part, so the keys stay equal.
  EXPECT_EQ(PoolKeyOf(otherCa, false, "api.test", 443), PoolKeyOf(Settings(), false, "api.test", 443))
      << "the secure settings do not part plain connections";
}

// HTTP/2 in cleartext never shares a key with HTTP/1.1 to the same place; https offers HTTP/2
// by ALPN whatever the request knows of the server.
TEST(PoolKey, parts_http2_in_cleartext_from_http1_1_on_the_plain_scheme_only) {
  ConnectionSettings priorKnowledge = Settings();
  priorKnowledge.offerHttp2 = priorKnowledge.http2PriorKnowledge = true;
  ConnectionSettings offered = Settings();
  offered.offerHttp2 = true;
  // Prior knowledge changes the key on port 80 only; over https, ALPN decides, so it and a plain
  // offer share a key.
  EXPECT_NE(PoolKeyOf(priorKnowledge, false, "api.test", 80), PoolKeyOf(Settings(), false, "api.test", 80));
  EXPECT_EQ(PoolKeyOf(priorKnowledge, true, "api.test", 443), PoolKeyOf(offered, true, "api.test", 443));
}

TEST_F(ConnectionPoolTest, a_request_takes_the_newest_idle_connection_of_its_key_only) {
  const PoolKey key = PoolKeyOf(Settings(), true, "api.test", 443);
  const PoolKey other = PoolKeyOf(Settings(), true, "web.test", 443);
  const auto older = Standing(), newer = Standing();
  // Put then Take works newest first: the later connection comes out first, another host's key
  // gets nothing, and taking closes nothing.
  pool.Put(key, older, 60);
  pool.Put(key, newer, 60);
  EXPECT_EQ(pool.Take(other), nullptr);
  EXPECT_EQ(pool.Take(key), newer);
  EXPECT_EQ(pool.Take(key), older);
  EXPECT_EQ(pool.Take(key), nullptr);
  EXPECT_EQ(older->closes + newer->closes, 0);
  // Taken, a connection is the taker's: its events no longer reach the pool.
  pool.Put(key, newer, 60);
  const std::shared_ptr<Connection> taken = pool.Take(key);
  // Once taken, the pool no longer listens, so the connection's own OnClosed does not make the
  // pool close it.
  newer->Raise([](ConnectionEvents& l) { l.OnClosed(); });
  EXPECT_EQ(newer->closes, 0);
}

TEST_F(ConnectionPoolTest, caps_per_server_and_in_all_push_out_the_oldest) {
  std::vector<std::shared_ptr<StandingConnection>> same;
  for (int i = 0; i < 10; ++i) {
    same.push_back(Standing());
    // Even i use https and odd i use http: two keys for one server, counted together. With 10 put
    // and only 0 and 1 closed, the test expects kMaxPerServer to be 8.
    pool.Put(PoolKeyOf(Settings(), i % 2 == 0, "api.test", 443), same.back(), 60);
  }
  EXPECT_EQ(pool.IdleCount(), ConnectionPool::kMaxPerServer);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(same[i]->closes > 0, i < 2) << i;

  pool.Clear();
  std::vector<std::shared_ptr<StandingConnection>> many;
  for (int i = 0; i < 70; ++i) {
    many.push_back(Standing());
    // Seventy hosts with one connection each reach only the overall cap; with 0 to 5 closed, the
    // test expects kMaxIdle to be 64.
    pool.Put(PoolKeyOf(Settings(), true, "host" + std::to_string(i), 443), many.back(), 60);
  }
  EXPECT_EQ(pool.IdleCount(), ConnectionPool::kMaxIdle);
  for (int i = 0; i < 70; ++i) EXPECT_EQ(many[i]->closes > 0, i < 6) << i;
}

TEST_F(ConnectionPoolTest, any_event_of_an_idle_connection_ends_it) {
  struct Case {
    const char* name;
    std::function<void(ConnectionEvents&)> event;
  };
  const Case cases[] = {
      {"data", [](ConnectionEvents& l) { l.OnDataArrived("HTTP/1.1 408 Request Timeout\r\n\r\n"); }},
      {"close", [](ConnectionEvents& l) { l.OnClosed(); }},
      {"failure", [](ConnectionEvents& l) { l.OnFailed(10054, "reset"); }},
  };
  const PoolKey key = PoolKeyOf(Settings(), false, "api.test", 80);
  for (const Case& c : cases) {
    const auto idle = Standing();
    pool.Put(key, idle, 60);
    // A late OnSendDone, from the last request's write, keeps the connection in the pool.
    idle->Raise([](ConnectionEvents& l) { l.OnSendDone(); });  // the last request's, late: harmless
    EXPECT_EQ(pool.IdleCount(), 1u) << c.name;
    // Data, a close or a failure each take the connection out of the pool and close it.
    idle->Raise(c.event);
    EXPECT_EQ(pool.IdleCount(), 0u) << c.name;
    EXPECT_GT(idle->closes, 0) << c.name;
  }
}

TEST_F(ConnectionPoolTest, a_closed_connection_or_a_server_that_keeps_none_is_not_pooled) {
  const PoolKey key = PoolKeyOf(Settings(), false, "api.test", 80);
  const auto closed = Standing();
  closed->open = false;
  // A connection that is already closed is turned away.
  pool.Put(key, closed, 60);
  const auto unkept = Standing();
  // A keep time of 0 means the server keeps no connections, so the connection is closed at once
  // instead of being pooled.
  pool.Put(key, unkept, 0);
  EXPECT_EQ(pool.IdleCount(), 0u);
  EXPECT_GT(unkept->closes, 0);
  loop_test::PumpFor(std::chrono::milliseconds(20));  // the release after the event
}

}  // namespace
}  // namespace netcourier
