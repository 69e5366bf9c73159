// CSocket as a client: states, lookups, failures and the connect time-out, sending and
// receiving against real peers on 127.0.0.1.
#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "SocketTestSupport.h"
#include "netcourier/net/MSocketSupport.h"
#include "platform/com/Variant.h"
#include "platform/net/Winsock.h"
#include "util/component_log.h"

using namespace nettest;
using netcourier::CSocket;
using platform::com::ByteArray;
using platform::com::Variant;

namespace {

// State values as CSocket::State reports them; only these six are checked here.
constexpr int32_t kClosed = 0, kResolving = 4, kConnecting = 6, kConnected = 7, kClosing = 8, kError = 9;

// Each test gets a new socket whose events go to its own Recorder; events arrive only while the
// test pumps the thread's message loop.
class SocketClient : public ::testing::Test {
 protected:
  std::shared_ptr<Recorder> events = std::make_shared<Recorder>();
  std::shared_ptr<CSocket> socket = MakeSocket(events);
};

// A dotted address skips kResolving and goes straight to kConnecting; RemoteHostIP stays empty
// because nothing was resolved.
TEST_F(SocketClient, a_dotted_address_connects_without_a_lookup) {
  TestListener listener;
  socket->Connect("127.0.0.1", listener.port);
  EXPECT_EQ(socket->State(), kConnecting);
  ASSERT_TRUE(PumpUntil([&] { return events->Saw("Connect"); }));
  EXPECT_EQ(socket->State(), kConnected);
  EXPECT_EQ(socket->RemoteHost(), "127.0.0.1");
  EXPECT_EQ(socket->RemoteHostIP(), "") << "Connect stores the host as given";
  EXPECT_EQ(socket->LocalIP(), "127.0.0.1");
  EXPECT_NE(socket->LocalPort(), 0);
  EXPECT_EQ(socket->LocalHostName(), "localhost") << "looked up when read";
}

// A name passes through kResolving first; once connected, RemoteHostIP holds the resolved address
// and no lookup remains pending.
TEST_F(SocketClient, a_name_is_resolved_first_and_named_by_its_official_name) {
  TestListener listener;
  socket->Connect("localhost", listener.port);
  EXPECT_EQ(socket->State(), kResolving);
  ASSERT_TRUE(PumpUntil([&] { return events->Saw("Connect"); }));
  EXPECT_EQ(socket->State(), kConnected);
  EXPECT_EQ(socket->RemoteHost(), "localhost");
  EXPECT_EQ(socket->RemoteHostIP(), "127.0.0.1");
  EXPECT_EQ(MSocketSupport::PendingLookupCount(), 0u);
}

// An empty host fails before Connect returns, and the one-second time-out is never armed: after
// 1.3 s there is still only one error.
TEST_F(SocketClient, an_empty_host_reports_10049_and_starts_no_time_out) {
  socket->TimeOut(1);
  socket->Connect("", 80);
  ASSERT_EQ(events->errors.size(), 1u);
  EXPECT_EQ(events->errors[0].number, 10049);
  EXPECT_EQ(events->errors[0].description, "Cannot assign requested address.");
  PumpFor(1300ms);
  EXPECT_EQ(events->errors.size(), 1u);
}

TEST_F(SocketClient, a_time_out_too_long_for_the_timer_is_refused_with_overflow) {
  // INT32_MAX / 1000 + 1 is 2147484 seconds, and 2147484 × 1000 ms is past INT32_MAX (2147483647),
  // so Connect raises only error 6 and starts nothing.
  socket->TimeOut(std::numeric_limits<int32_t>::max() / 1000 + 1);
  socket->Connect("127.0.0.1", UnusedPort());
  ASSERT_EQ(events->errors.size(), 1u);
  EXPECT_EQ(events->errors[0].number, 6);
  EXPECT_EQ(events->errors[0].description, "Overflow");
  PumpFor(200ms);
  EXPECT_EQ(events->events, std::vector<std::string>{"Error 6"});
}

// A refused connect gives 10061, kError and no handle, yet the time-out armed by TimeOut(1) still
// fires later as 99, and these two are the only events.
TEST_F(SocketClient, a_refused_connect_reports_10061_then_the_time_out_99) {
  socket->TimeOut(1);
  socket->Connect("127.0.0.1", UnusedPort());
  ASSERT_TRUE(PumpUntil([&] { return events->Saw("Error 10061"); }));
  EXPECT_EQ(events->errors[0].description, "Connection refused.");
  EXPECT_EQ(socket->State(), kError);
  EXPECT_EQ(socket->SocketHandle(), -1);
  ASSERT_TRUE(PumpUntil([&] { return events->Saw("Error 99"); }, 3s));
  EXPECT_EQ(events->errors.back().description, "Connection Timeout");
  EXPECT_EQ(events->events, (std::vector<std::string>{"Error 10061", "Error 99"}));
}

// The name fails from the hosts file, so 11001 arrives within 500 ms and the socket ends in
// kError.
TEST_F(SocketClient, an_unknown_name_fails_at_once_with_11001) {
  auto started = std::chrono::steady_clock::now();
  socket->Connect("no-such-host.invalid", 80);
  ASSERT_TRUE(PumpUntil([&] { return !events->errors.empty(); }, 2s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
  EXPECT_EQ(events->errors[0].number, 11001);
  EXPECT_EQ(events->errors[0].description, "Host not found.");
  EXPECT_EQ(socket->State(), kError);
}

// With a 30 s connect time-out, the resolver's own time-out, seen as 11002 after at least 900 ms,
// is what ends the attempt.
TEST(SocketClientDns, a_dns_server_that_never_answers_fails_after_the_resolver_time_out) {
  ScriptedPeer dns(testpeer::SilentUdp());
  std::thread([&] {  // a thread of its own gets a resolver made with the override
    DnsOverride dnsServer("127.0.0.1:" + std::to_string(dns.Port()));
    auto events = std::make_shared<Recorder>();
    auto socket = MakeSocket(events);
    socket->TimeOut(30);
    auto started = std::chrono::steady_clock::now();
    socket->Connect("silent.example.test", 80);
    ASSERT_TRUE(PumpUntil([&] { return !events->errors.empty(); }, 8s));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 900ms);
    EXPECT_EQ(events->errors[0].number, 11002);
    EXPECT_EQ(socket->State(), kError);
  })
      .join();
}

// Releasing the socket mid-lookup must remove its pending lookup at once; through both time-outs
// no event reaches the recorder, and the log since the mark must not mention unordered_map.
TEST(SocketClientDns, a_socket_released_while_its_lookup_runs_is_never_called) {
  ScriptedPeer dns(testpeer::SilentUdp());
  std::thread([&] {
    DnsOverride dnsServer("127.0.0.1:" + std::to_string(dns.Port()));
    auto events = std::make_shared<Recorder>();
    auto socket = MakeSocket(events);
    socket->TimeOut(1);
    socket->Connect("slow.example.test", 80);
    ASSERT_EQ(MSocketSupport::PendingLookupCount(), 1u);
    const std::streamoff logMark = util_test::ComponentLogMark();
    socket.reset();
    EXPECT_EQ(MSocketSupport::PendingLookupCount(), 0u);
    PumpFor(3500ms);  // past the resolver's time-out and the connect time-out
    EXPECT_TRUE(events->events.empty());
    EXPECT_EQ(util_test::ComponentLogSince(logMark).find("unordered_map"), std::string::npos);
  }).join();
}

// The error handler destroys the socket inside its own event; afterwards the time-out raises
// nothing more, and no socket remains registered.
TEST_F(SocketClient, a_socket_released_inside_its_own_error_event_stays_quiet) {
  socket->TimeOut(1);
  events->error = [&](int16_t) { socket.reset(); };
  socket->Connect("127.0.0.1", UnusedPort());
  ASSERT_TRUE(PumpUntil([&] { return socket == nullptr; }));
  PumpFor(1300ms);
  EXPECT_EQ(events->events, std::vector<std::string>{"Error 10061"});
  EXPECT_EQ(MSocketSupport::RegisteredSocketCount(), 0u);
}

// sendData before any connection returns false and raises -25530 at once.
TEST_F(SocketClient, sending_without_a_socket_reports_minus_25530) {
  EXPECT_FALSE(socket->sendData("data"));
  ASSERT_EQ(events->errors.size(), 1u);
  EXPECT_EQ(events->errors[0].number, -25530);
  EXPECT_EQ(events->errors[0].description,
            "Wrong protocol or connection state for the requested transaction or request.");
}

// Protocol changes freely before Connect; once a socket exists, setting 1 is ignored and the 0 set
// before Connect remains.
TEST_F(SocketClient, protocol_changes_only_while_no_socket_exists) {
  TestListener listener;
  socket->Protocol(1);
  socket->Protocol(0);
  socket->Connect("127.0.0.1", listener.port);
  socket->Protocol(1);
  EXPECT_EQ(socket->Protocol(), 0);
}

// Only 0 and 1 are accepted; 2, -1 and 7 each leave whichever of the two was set last.
TEST_F(SocketClient, protocol_numbers_naming_neither_tcp_nor_udp_are_ignored) {
  for (const int32_t kept : {1, 0}) {
    socket->Protocol(kept);
    for (const int32_t other : {2, -1, 7}) {
      socket->Protocol(other);
      EXPECT_EQ(socket->Protocol(), kept) << other;
    }
  }
}

// Takes a large send late and slowly; once the client has
// half-closed, says how many bytes came and whether they were the pattern sent.
// Reads only after a while, so the sender's buffers fill and the data goes out in parts;
// answers once the sender has shut down its side.
testpeer::json SlowReader(size_t size) {
  using namespace testpeer;
  // The first pause lets the sender's buffers fill; ExpectEof waits for the client's half-close
  // before the peer answers "read" and closes.
  return Script({{Pause(300), Read(size), ExpectEof(), Pause(300), Send("read"), Close()}});
}

// 8 << 20 is 8388608 bytes, enough that the data goes out in several parts.
TEST_F(SocketClient, a_large_send_goes_out_in_parts_and_completes_once) {
  constexpr int32_t kSize = 8 << 20;
  ScriptedPeer peer(SlowReader(kSize));
  ByteArray payload(kSize);
  // Byte i holds i mod 256, so a lost or reordered part breaks the comparison below.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i);
  std::string reply;
  events->connect = [&] { socket->sendData(payload); };
  events->sendComplete = [&] {
    // Closing after SendComplete gives kClosing, not kClosed, because the peer still has to answer
    // and close; the 100 ms check confirms it has not done so yet.
    socket->CloseSocket();
    EXPECT_EQ(socket->State(), kClosing);
  };
  events->dataArrival = [&](int32_t) {
    Variant data;
    socket->GetData(data);
    reply += data.ToText();
  };
  socket->Connect("127.0.0.1", peer.Port());
  ASSERT_TRUE(PumpUntil([&] { return events->Saw("SendComplete"); }, 20s));
  PumpFor(100ms);
  EXPECT_FALSE(events->Saw("Close")) << "the peer has not closed yet";
  ASSERT_TRUE(PumpUntil([&] { return events->Saw("Close"); }, 10s));

  EXPECT_EQ(reply, "read");
  const std::string received = peer.Received(0);
  EXPECT_TRUE(received.size() == payload.size() && std::equal(received.begin(), received.end(), payload.begin(),
                                                              [](char a, uint8_t b) { return uint8_t(a) == b; }))
      << "the parts arrived whole and in order";
  EXPECT_EQ(peer.Connections()[0]["eof"], testpeer::json::array({true}));
  EXPECT_EQ(socket->State(), kClosed);
  EXPECT_EQ(events->Count("SendComplete"), 1);
  ASSERT_GT(events->progress.size(), 1u) << "the network took the data in parts";
  int64_t sent = 0;
  int32_t remaining = kSize;
  // Each report's remainder must be the previous remainder minus the bytes just sent: from
  // 8388608, a part of 1000 must report 8387608; the parts add up to kSize and end at 0.
  for (auto [n, rest] : events->progress) {
    sent += n;
    EXPECT_EQ(rest, remaining - n);
    remaining = rest;
  }
  EXPECT_EQ(sent, kSize);
  EXPECT_EQ(events->progress.back().second, 0);
  // No SendProgress event may come after SendComplete.
  auto completion = std::find(events->events.begin(), events->events.end(), "SendComplete");
  EXPECT_TRUE(std::find_if(completion, events->events.end(),
                           [](const std::string& e) { return e.starts_with("SendProgress"); }) == events->events.end());
}

// Sends "12345", waits for one byte, then sends "678" and closes.
TEST_F(SocketClient, data_arrival_counts_every_byte_still_waiting) {
  using namespace testpeer;
  ScriptedPeer peer(Script({{Send("12345"), Read(1), Send("678"), Read(1), Close()}}));
  std::string taken;
  // At total 5 the handler leaves the bytes unread and sends one byte, so the peer sends "678";
  // the next DataArrival reports 8, counting the five still waiting, and GetData takes all eight
  // at once.
  events->dataArrival = [&](int32_t total) {
    if (total == 5) {
      socket->sendData("g");  // leaves the five bytes waiting
    } else {
      Variant data;
      socket->GetData(data);
      taken = data.ToText();
      // This byte satisfies the peer's second Read(1), letting it close.
      socket->sendData("g");
    }
  };
  socket->Connect("127.0.0.1", peer.Port());
  ASSERT_TRUE(PumpUntil([&] { return events->Saw("Close"); }));
  EXPECT_TRUE(events->Saw("DataArrival 5"));
  EXPECT_TRUE(events->Saw("DataArrival 8"));
  EXPECT_EQ(taken, "12345678");
}

// Closing while kConnecting goes straight to kClosed, drops the handle and raises no Close event.
TEST_F(SocketClient, closing_an_unconnected_socket_closes_at_once_without_an_event) {
  TestListener listener;
  socket->Connect("127.0.0.1", listener.port);
  ASSERT_EQ(socket->State(), kConnecting);
  socket->CloseSocket();
  EXPECT_EQ(socket->State(), kClosed);
  EXPECT_EQ(socket->SocketHandle(), -1);
  PumpFor(200ms);
  EXPECT_TRUE(events->events.empty());
}

// SocketTerminate returns only once the socket is kClosed, with the Close event already raised.
TEST_F(SocketClient, terminate_waits_until_the_connection_is_closed) {
  TestListener listener;
  socket->Connect("127.0.0.1", listener.port);
  ASSERT_TRUE(PumpUntil([&] { return events->Saw("Connect"); }));
  socket->SocketTerminate();
  EXPECT_EQ(socket->State(), kClosed);
  EXPECT_EQ(socket->SocketHandle(), -1);
  EXPECT_TRUE(events->Saw("Close"));
}

// Sends a little and closes at once.
TEST_F(SocketClient, a_socket_released_inside_data_arrival_raises_nothing_more) {
  ScriptedPeer peer(testpeer::Script({{testpeer::Send(std::string(1000, 'z')), testpeer::Close()}}));
  // Data and the peer's end both wait before the next pass, so the close notice drains
  // the data, whose handler lets the socket go, and would then announce the close.
  events->connect = [] { std::this_thread::sleep_for(300ms); };
  events->dataArrival = [&](int32_t) { socket.reset(); };
  // The weak_ptr shows when the reset in the handler has destroyed the socket; after that only
  // Connect and one DataArrival of 1000 may be recorded, with no Close.
  auto observer = std::weak_ptr<CSocket>(socket);
  socket->Connect("127.0.0.1", peer.Port());
  ASSERT_TRUE(PumpUntil([&] { return observer.expired(); }));
  PumpFor(200ms);
  ASSERT_EQ(events->events.size(), 2u);
  EXPECT_EQ(events->events[0], "Connect");
  EXPECT_EQ(events->events[1], "DataArrival 1000");
}

// The result is the first address as the int32 from inet_addr, for a dotted address and for a name
// alike, and -1 for an unknown name.
TEST_F(SocketClient, get_host_by_name_alias_blocks_for_the_first_address) {
  EXPECT_EQ(socket->GetHostByNameAlias("127.0.0.2"), static_cast<int32_t>(*platform::net::inet_addr("127.0.0.2")));
  EXPECT_EQ(socket->GetHostByNameAlias("localhost"), static_cast<int32_t>(*platform::net::inet_addr("127.0.0.1")));
  EXPECT_EQ(socket->GetHostByNameAlias("no-such-host.invalid"), -1);
}

}  // namespace
