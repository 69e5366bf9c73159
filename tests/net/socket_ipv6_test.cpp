// CSocket on IPv6: connecting to literals and to names with AAAA records, listening and
// datagrams on ::1, and addresses shown in their standard text, beside IPv4.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <thread>

#include "SocketTestSupport.h"
#include "platform/com/Variant.h"

using namespace nettest;
using platform::com::Variant;

namespace {

// State values the tests compare against: 2 after Listen, 7 once Connect succeeds.
constexpr int32_t kListening = 2, kConnected = 7;

// A listener on [::1]:port whose one-place queue is already taken: further connection
// requests are dropped, so a connect to it neither succeeds nor fails.
class SilentIPv6Port {
 public:
  // Binds [::1]:port, listens with a backlog of 0, then connects filler_ so that queue place is
  // taken. ready_ is true only if all three calls succeed. The tests pass the same port number as
  // an IPv4 listener, so a name with both addresses finds a silent ::1.
  explicit SilentIPv6Port(int port) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(static_cast<uint16_t>(port));
    const auto* raw = reinterpret_cast<const sockaddr*>(&address);
    listening_ = ::socket(AF_INET6, SOCK_STREAM, 0);
    filler_ = ::socket(AF_INET6, SOCK_STREAM, 0);
    ready_ = ::bind(listening_, raw, sizeof address) == 0 && ::listen(listening_, 0) == 0 &&
             ::connect(filler_, raw, sizeof address) == 0;
  }
  // Closing both descriptors ends the filler's connection and frees the ::1 port.
  ~SilentIPv6Port() {
    ::close(filler_);
    ::close(listening_);
  }
  // Copying is deleted so two objects never close the same descriptors.
  SilentIPv6Port(const SilentIPv6Port&) = delete;
  SilentIPv6Port& operator=(const SilentIPv6Port&) = delete;

  bool ready() const { return ready_; }

 private:
  int listening_ = -1;
  int filler_ = -1;
  bool ready_ = false;
};

TEST(SocketIPv6, a_literal_connects_and_both_ends_show_their_addresses_in_standard_text) {
  TestListener listener("::1");
  ASSERT_EQ(listener.socket->State(), kListening);
  // The listener's own address is shown in compressed form.
  EXPECT_EQ(listener.socket->LocalIP(), "::1");
  auto events = std::make_shared<Recorder>();
  auto client = MakeSocket(events);
  // The fully written form 0:0:0:0:0:0:0:1 is accepted, and both ends show it compressed as "::1".
  client->Connect("0:0:0:0:0:0:0:1", listener.port);
  ASSERT_TRUE(PumpUntil([&] { return events->Saw("Connect") && listener.accepted.size() == 1; }));
  EXPECT_EQ(client->State(), kConnected);
  EXPECT_EQ(client->LocalIP(), "::1");
  EXPECT_EQ(client->LocalHostName(), "::1") << "the hosts file has no name for it";
  auto& server = *listener.accepted[0];
  // On the server side both the remote IP and the remote host are the address text. The remote
  // port equals the client's local port.
  EXPECT_EQ(server.RemoteHostIP(), "::1");
  EXPECT_EQ(server.RemoteHost(), "::1");
  EXPECT_EQ(server.RemotePort(), client->LocalPort());
  EXPECT_EQ(server.LocalIP(), "::1");
  EXPECT_EQ(server.LocalPort(), listener.port);

  ASSERT_TRUE(client->sendData(Variant("over six")));
  // "over six" is eight bytes, so the accepted socket's recorder must show DataArrival 8.
  ASSERT_TRUE(PumpUntil([&] { return listener.acceptedEvents[0]->Saw("DataArrival 8"); }));
  Variant data;
  server.GetData(data);
  EXPECT_EQ(data.ToText(), "over six");
}

TEST(SocketIPv6, each_family_reaches_only_a_listener_of_its_own_or_one_on_both) {
  struct Case {
    std::string listenOn, connectTo;
    std::string outcome;   // the client's first event
    std::string peerSeen;  // the client's address as the listener's side shows it
  } cases[] = {
      {"::1", "::1", "Connect", "::1"},
      {"::1", "127.0.0.1", "Error 10061", ""},
      {"127.0.0.1", "::1", "Error 10061", ""},
      {"127.0.0.1", "127.0.0.1", "Connect", "127.0.0.1"},
      {"::", "127.0.0.1", "Connect", "127.0.0.1"},
      {"::", "::1", "Connect", "::1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listenOn + " <- " + c.connectTo);
    TestListener listener(c.listenOn);
    ASSERT_EQ(listener.socket->State(), kListening);
    auto events = std::make_shared<Recorder>();
    auto client = MakeSocket(events);
    client->Connect(c.connectTo, listener.port);
    // Waits for the first event of any kind, since the expected outcome may be a Connect or an
    // Error.
    ASSERT_TRUE(PumpUntil([&] { return !events->events.empty(); }));
    EXPECT_EQ(events->events[0], c.outcome);
    // A refused case has no accepted socket to inspect.
    if (c.peerSeen.empty()) continue;
    ASSERT_TRUE(PumpUntil([&] { return listener.accepted.size() == 1; }));
    EXPECT_EQ(listener.accepted[0]->RemoteHostIP(), c.peerSeen);
  }
}

TEST(SocketIPv6, a_local_address_of_neither_family_is_refused_with_10049) {
  auto events = std::make_shared<Recorder>();
  auto socket = MakeSocket(events);
  // "[::1]x" is a literal of neither family, so Bind raises exactly one error, 10049.
  socket->Bind(0, "[::1]x");
  ASSERT_EQ(events->errors.size(), 1u);
  EXPECT_EQ(events->errors[0].number, 10049);
}

TEST(SocketIPv6, datagrams_go_both_ways_on_the_loopback_and_name_their_sender) {
  auto receiverEvents = std::make_shared<Recorder>();
  auto receiver = MakeSocket(receiverEvents);
  // Protocol 1 makes a datagram socket, as in the other datagram tests. It is then bound to the
  // IPv6 loopback on a free port.
  receiver->Protocol(1);
  const int port = UnusedPort();
  receiver->Bind(port, "::1");
  ASSERT_TRUE(receiverEvents->errors.empty());
  EXPECT_EQ(receiver->LocalIP(), "::1");

  auto senderEvents = std::make_shared<Recorder>();
  auto sender = MakeSocket(senderEvents);
  sender->Protocol(1);
  // Setting RemoteHost to a literal fills RemoteHostIP at once, with no lookup.
  sender->RemoteHost("::1");
  EXPECT_EQ(sender->RemoteHostIP(), "::1") << "a literal is its own address";
  sender->RemotePort(port);
  ASSERT_TRUE(sender->sendData(Variant("ping")));
  ASSERT_TRUE(PumpUntil([&] { return receiverEvents->Saw("DataArrival 4"); }));
  Variant data;
  receiver->GetData(data);
  EXPECT_EQ(data.ToText(), "ping");
  // After the read, the receiver's remote address and port are those of the datagram's sender.
  EXPECT_EQ(receiver->RemoteHostIP(), "::1");
  EXPECT_GT(receiver->RemotePort(), 0);

  // The answer goes back to the sender the datagram named.
  ASSERT_TRUE(receiver->sendData(Variant("pong")));
  ASSERT_TRUE(PumpUntil([&] { return senderEvents->Saw("DataArrival 4"); }));
  sender->GetData(data);
  EXPECT_EQ(data.ToText(), "pong");
  // The reply came from the receiver's bound port, so the sender's RemotePort reads back as that
  // port.
  EXPECT_EQ(sender->RemotePort(), port);
}

// The resolver reads NETCOURIER_DNS when a thread makes its first lookup: each case runs
// in a thread of its own.
TEST(SocketIPv6, a_name_is_connected_at_the_address_of_the_family_that_it_has) {
  struct Case {
    // Each name has an address of one family only. The client must connect at that address and
    // keep the name as RemoteHost.
    std::string name, listenOn, expectedIP;
  } cases[] = {
      {"six.example.test", "::1", "::1"},
      {"four.example.test", "127.0.0.1", "127.0.0.1"},
  };
  // A scripted name server answering from this table. Each thread builds its DnsOverride with this
  // server's port before connecting.
  ScriptedPeer dns(testpeer::NameServer({{"six.example.test", {"::1"}}, {"four.example.test", {"127.0.0.1"}}}));
  for (const Case& c : cases) {
    // A new thread per case, joined before the next, so each case's first lookup sees its own
    // override.
    std::thread([&] {
      SCOPED_TRACE(c.name);
      DnsOverride server("127.0.0.1:" + std::to_string(dns.Port()));
      TestListener listener(c.listenOn);
      auto events = std::make_shared<Recorder>();
      auto client = MakeSocket(events);
      client->Connect(c.name, listener.port);
      // Allows 5 s, which covers the lookup through the scripted server.
      ASSERT_TRUE(PumpUntil([&] { return !events->events.empty(); }, 5s));
      EXPECT_EQ(events->events[0], "Connect");
      EXPECT_EQ(client->RemoteHostIP(), c.expectedIP);
      EXPECT_EQ(client->RemoteHost(), c.name);
    }).join();
  }
}

// ipResolve 0 takes ::1 for a dual name, while 4 and 6 each take their own family. 6 on an
// IPv4-only name fails with 11004. A literal of the family not asked for fails with 10047.
TEST(SocketIPv6, the_families_asked_for_choose_the_address_and_refuse_a_literal_of_the_other) {
  struct Case {
    int32_t ipResolve;
    std::string host;
    std::string outcome;  // the first event
    std::string remoteIP;
  } cases[] = {
      {0, "dual.example.test", "Connect", "::1"},
      {4, "dual.example.test", "Connect", "127.0.0.1"},
      {6, "dual.example.test", "Connect", "::1"},
      {6, "four.example.test", "Error 11004", ""},
      {4, "::1", "Error 10047", ""},
      {6, "127.0.0.1", "Error 10047", ""},
      {6, "::1", "Connect", ""},
  };
  ScriptedPeer dns(
      testpeer::NameServer({{"dual.example.test", {"127.0.0.1", "::1"}}, {"four.example.test", {"127.0.0.1"}}}));
  std::thread([&] {
    DnsOverride server("127.0.0.1:" + std::to_string(dns.Port()));
    // One listener on "::" serves every case, accepting both families.
    TestListener listener("::");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.ipResolve) + " " + c.host);
      auto events = std::make_shared<Recorder>();
      auto client = MakeSocket(events);
      client->IPResolve(c.ipResolve);
      client->Connect(c.host, listener.port);
      ASSERT_TRUE(PumpUntil([&] { return !events->events.empty(); }, 5s));
      EXPECT_EQ(events->events[0], c.outcome);
      // The expected IP is empty for the failing cases.
      EXPECT_EQ(client->RemoteHostIP(), c.remoteIP);
    }
  }).join();
}

// The address a SOCKS proxy is given when the name is resolved here: a literal as written,
// a name's IPv4 address as before IPv6, its IPv6 one when it has no IPv4 address or only
// IPv6 is asked for; 255.255.255.255 when nothing fits.
TEST(SocketIPv6, a_socks_target_resolved_here_is_its_ipv4_address_else_its_ipv6_one) {
  struct Case {
    int32_t ipResolve;
    std::string host;
    std::string address;
  } cases[] = {
      {0, "dual.example.test", "127.0.0.1"},
      {4, "dual.example.test", "127.0.0.1"},
      {6, "dual.example.test", "::1"},
      {0, "six.example.test", "::1"},
      {4, "six.example.test", "255.255.255.255"},
      {6, "four.example.test", "255.255.255.255"},
      {0, "nowhere.example.test", "255.255.255.255"},
      {0, "::1", "::1"},
      {4, "::1", "::1"},
      {6, "127.0.0.1", "127.0.0.1"},
  };
  ScriptedPeer dns(testpeer::NameServer({{"dual.example.test", {"127.0.0.1", "::1"}},
                                         {"six.example.test", {"::1"}},
                                         {"four.example.test", {"127.0.0.1"}}}));
  std::thread([&] {
    DnsOverride server("127.0.0.1:" + std::to_string(dns.Port()));
    for (const Case& c : cases) {
      // TunnelTargetAddress only resolves and does not connect, so no listener is needed.
      auto socket = MakeSocket(std::make_shared<Recorder>());
      socket->IPResolve(c.ipResolve);
      // Failures print the ipResolve value and host next to the mismatch.
      EXPECT_EQ(socket->TunnelTargetAddress(c.host).Text(), c.address) << c.ipResolve << " " << c.host;
    }
  }).join();
}

// Happy Eyeballs: the name has both addresses and only one family answers.
TEST(SocketIPv6, a_name_with_both_families_connects_to_the_one_that_listens_without_a_time_out) {
  struct Case {
    // When nothing listens, the client connects to a free port and gets 10061, "Connection
    // refused.", and RemoteHostIP ends on ::1.
    std::string listenOn;  // empty: nothing listens
    std::string outcome;   // the first event
    std::string remoteIP;
  } cases[] = {
      {"::1", "Connect", "::1"},
      {"127.0.0.1", "Connect", "127.0.0.1"},
      {"", "Error 10061", "::1"},
  };
  ScriptedPeer dns(testpeer::NameServer({{"dual.example.test", {"127.0.0.1", "::1"}}}));
  std::thread([&] {
    DnsOverride server("127.0.0.1:" + std::to_string(dns.Port()));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.listenOn);
      // optional, so the case with no listener builds nothing.
      std::optional<TestListener> listener;
      if (!c.listenOn.empty()) listener.emplace(c.listenOn);
      auto events = std::make_shared<Recorder>();
      auto client = MakeSocket(events);
      // A time-out is set, so the single outcome within 5 s shows the race decided the result
      // rather than the time-out.
      client->TimeOut(30);
      client->Connect("dual.example.test", listener ? listener->port : UnusedPort());
      ASSERT_TRUE(PumpUntil([&] { return !events->events.empty(); }, 5s));
      // Exactly one event: the losing attempt must raise neither a second Connect nor an Error.
      EXPECT_EQ(events->events, std::vector<std::string>{c.outcome}) << "one outcome for the whole race";
      EXPECT_EQ(client->RemoteHostIP(), c.remoteIP);
      if (!listener) continue;
      // Waits 400 ms before counting accepts.
      PumpFor(400ms);  // past the delay: a second attempt would have been accepted by now
      EXPECT_EQ(listener->accepted.size(), 1u) << "the other attempts are closed or never made";
    }
  }).join();
}

// A socket bound before it connects keeps its address and port: of a name's addresses it
// connects to the first of its own family, with no race of fresh sockets.
TEST(SocketIPv6, a_bound_socket_connects_to_a_name_of_both_families_from_its_own_address) {
  ScriptedPeer dns(testpeer::NameServer({{"dual.example.test", {"127.0.0.1", "::1"}}}));
  std::thread([&] {
    DnsOverride server("127.0.0.1:" + std::to_string(dns.Port()));
    TestListener listener("::");
    // For each bound family, the connection goes to the name's address in that family from the
    // bound port. The server sees that address and port as its peer.
    for (const std::string boundTo : {"127.0.0.1", "::1"}) {
      SCOPED_TRACE(boundTo);
      auto events = std::make_shared<Recorder>();
      auto client = MakeSocket(events);
      client->Bind(0, boundTo);
      const int32_t boundPort = client->LocalPort();
      ASSERT_GT(boundPort, 0);
      // Counts accepts before connecting, since the shared listener keeps earlier cases' sockets.
      const size_t acceptedBefore = listener.accepted.size();
      client->Connect("dual.example.test", listener.port);
      ASSERT_TRUE(PumpUntil([&] { return events->Saw("Connect") && listener.accepted.size() > acceptedBefore; }, 5s));
      EXPECT_EQ(client->RemoteHostIP(), boundTo);
      EXPECT_EQ(client->LocalPort(), boundPort);
      EXPECT_EQ(listener.accepted.back()->RemoteHostIP(), boundTo);
      EXPECT_EQ(listener.accepted.back()->RemotePort(), boundPort);
    }
    // A literal of the other family cannot be reached from the bound address.
    auto events = std::make_shared<Recorder>();
    auto client = MakeSocket(events);
    client->Bind(0, "127.0.0.1");
    // Bound to IPv4, connecting to the IPv6 literal fails with 10047 as the first event.
    client->Connect("::1", listener.port);
    ASSERT_TRUE(PumpUntil([&] { return !events->events.empty(); }));
    EXPECT_EQ(events->events[0], "Error 10047");
  }).join();
}

TEST(SocketIPv6, an_ipv6_address_that_never_answers_gives_way_to_ipv4_after_the_delay) {
  ScriptedPeer dns(testpeer::NameServer({{"dual.example.test", {"127.0.0.1", "::1"}}}));
  std::thread([&] {
    DnsOverride server("127.0.0.1:" + std::to_string(dns.Port()));
    TestListener listener("127.0.0.1");
    SilentIPv6Port silent(listener.port);
    // Without the filler connection in place, ::1 would refuse rather than stay silent, and the
    // delay would never be exercised.
    ASSERT_TRUE(silent.ready());
    auto events = std::make_shared<Recorder>();
    auto client = MakeSocket(events);
    client->TimeOut(30);
    client->Connect("dual.example.test", listener.port);
    ASSERT_TRUE(PumpUntil([&] { return !events->events.empty(); }, 5s));
    // Only Connect: the stalled IPv6 attempt raises no later error.
    EXPECT_EQ(events->events, std::vector<std::string>{"Connect"});
    EXPECT_EQ(client->RemoteHostIP(), "127.0.0.1");
    ASSERT_TRUE(PumpUntil([&] { return listener.accepted.size() == 1; }));
    // The peer port equals the client's local port, so the connection that won is the IPv4
    // attempt.
    EXPECT_EQ(listener.accepted[0]->RemotePort(), client->LocalPort());
  }).join();
}

}  // namespace
