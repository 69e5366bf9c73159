// The layers a request's connection is stacked from: which layers and framing the
// settings choose, and the events and bytes of the stack's top against a scripted peer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "netcourier/request/ConnectionStack.h"
#include "request/RecordingHost.h"
#include "support/ScriptedPeer.h"

namespace testpeer {
namespace {

using netcourier::Connection;
using netcourier::ConnectionEvents;
using netcourier::ConnectionSettings;
using netcourier::StackConnection;
using testing::ElementsAre;

// Stacks connections from settings and checks the result in two ways. A table of secure-protocol
// strings shows which ones yield a stack and the request-line, request-end and reply-head framing
// each one carries. Two live cases open a plain stack, once against a scripted peer and once
// against an unused port, and read back what a recorder saw. The recorder keeps every event except
// arriving data as a string, in call order. It appends all arriving bytes to one buffer, so a
// reply sent in pieces compares as a whole.
struct ConnectionRecorder : ConnectionEvents {
  std::vector<std::string> events;
  std::string data;
  void OnOpened() override { events.emplace_back("Opened"); }
  void OnDataArrived(std::string_view bytes) override { data.append(bytes); }
  void OnSendDone() override { events.emplace_back("SendDone"); }
  void OnClosed() override { events.emplace_back("Closed"); }
  void OnFailed(int16_t number, const std::string&) override { events.push_back("Failed " + std::to_string(number)); }
};

// One row per setting. secure says whether the address asks for a secure channel, and stacked says
// whether StackConnection returns a connection at all. The last three fields are checked only when
// it does.
struct FramingCase {
  bool secure;
  std::string protocol;
  bool stacked;
  bool requestLineVersion;
  std::string requestEnd;
  bool replyHasHead;
};

TEST(ConnectionStack, the_address_and_the_secure_protocol_choose_the_framing) {
  // TLS matches in either letter case, since both TLS and tls stack. Ssl2 stacks with framing that
  // differs from the other stacked rows. When secure, SSL3 and an empty protocol give no
  // connection.
  const FramingCase cases[] = {
      {false, "SSL2", true, true, "", true},  // a plain address ignores the secure protocol
      {true, "TLS", true, true, "", true},        {true, "tls", true, true, "", true},
      {true, "Ssl2", true, false, "\r\n", false}, {true, "SSL3", false, false, "", false},
      {true, "", false, false, "", false},
  };
  for (const FramingCase& c : cases) {
    // The rows share one test, so each row's failure message names its address kind and protocol.
    SCOPED_TRACE(std::to_string(c.secure) + " " + c.protocol);
    ConnectionSettings settings;
    settings.secureChannel = netcourier::SecureProtocolSetting(c.protocol).Channel();
    const std::shared_ptr<Connection> connection = StackConnection(settings, c.secure);
    // A null connection is the expected result for the rejected protocols, so the loop skips the
    // framing checks rather than dereferencing it.
    ASSERT_EQ(connection != nullptr, c.stacked);
    if (!connection) continue;
    EXPECT_EQ(connection->Framing().requestLineVersion, c.requestLineVersion);
    EXPECT_EQ(connection->Framing().requestEnd, c.requestEnd);
    EXPECT_EQ(connection->Framing().replyHasHead, c.replyHasHead);
    // Stacking alone opens nothing; the connection reports open only after Open and the Opened
    // event.
    EXPECT_FALSE(connection->IsOpen());
  }
}

TEST(ConnectionStack, a_plain_stack_carries_bytes_both_ways_and_reports_the_peer_closing) {
  // The peer sends its reply in two pieces with a pause between them and then closes. The recorder
  // must join both arrivals and report the close from the peer's side.
  ScriptedPeer peer(Script({Answer({Send("first "), Pause(50), Send("second"), Close()})}));
  const auto recorder = std::make_shared<ConnectionRecorder>();
  const std::shared_ptr<Connection> connection = StackConnection({}, false);
  connection->Advise(recorder);
  connection->Open("127.0.0.1", peer.Port());
  // Opened arrives only while the loop is pumped, so the test waits for the first event before
  // checking state.
  ASSERT_TRUE(PumpUntil([&] { return !recorder->events.empty(); }));
  ASSERT_THAT(recorder->events, ElementsAre("Opened"));
  EXPECT_TRUE(connection->IsOpen());
  EXPECT_TRUE(connection->Send("GET / HTTP/1.0\r\n\r\n"));
  // SendDone precedes Closed: the request is written out before the peer's close is reported.
  ASSERT_TRUE(PumpUntil([&] { return recorder->events.back() == "Closed"; }));
  EXPECT_THAT(recorder->events, ElementsAre("Opened", "SendDone", "Closed"));
  EXPECT_EQ(recorder->data, "first second");
  // The peer records a connection only once it has ended, so what it received is read after the
  // count reaches one.
  ASSERT_TRUE(PumpUntil([&] { return peer.Connections().size() == 1; }));
  EXPECT_EQ(peer.Received(0), "GET / HTTP/1.0\r\n\r\n");
}

TEST(ConnectionStack, a_refused_plain_stack_fails_with_10061_without_opening) {
  const auto recorder = std::make_shared<ConnectionRecorder>();
  ConnectionSettings settings;
  settings.connectTimeout = 5;
  const std::shared_ptr<Connection> connection = StackConnection(settings, false);
  connection->Advise(recorder);
  // Nothing listens on UnusedPort, so the attempt is refused. The refusal arrives as the single
  // event Failed 10061, with no Opened before it and no data.
  connection->Open("127.0.0.1", UnusedPort());
  ASSERT_TRUE(PumpUntil([&] { return !recorder->events.empty(); }));
  EXPECT_THAT(recorder->events, ElementsAre("Failed 10061"));
  EXPECT_FALSE(connection->IsOpen());
  EXPECT_TRUE(recorder->data.empty());
}

}  // namespace
}  // namespace testpeer
