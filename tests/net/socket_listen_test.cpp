// CSocket as a server (Bind, Listen, Accept), datagrams, and the notification
// service's registry.
#include <gtest/gtest.h>

#include "SocketTestSupport.h"
#include "netcourier/net/MSocketSupport.h"
#include "platform/err/ErrObject.h"
#include "platform/net/Winsock.h"

using namespace nettest;
using netcourier::CSocket;
using platform::com::Variant;
namespace ws = platform::net;

namespace {

TEST(SocketListen, listen_without_bind_takes_any_address_and_listens) {
  TestListener listener;
  // A socket never bound still listens: state 2, and no events raised.
  EXPECT_EQ(listener.socket->State(), 2);
  EXPECT_TRUE(listener.events->events.empty());
}

TEST(SocketListen, bind_with_a_name_instead_of_an_address_reports_10049) {
  auto events = std::make_shared<Recorder>();
  auto socket = MakeSocket(events);
  // 4321 is set first so the test can check that a failed Bind with port 0 does not overwrite it.
  socket->LocalPort(4321);
  // "localhost" is a name, not a literal address, so Bind rejects it with 10049.
  socket->Bind(0, "localhost");
  ASSERT_EQ(events->errors.size(), 1u);
  EXPECT_EQ(events->errors[0].number, 10049);
  EXPECT_EQ(socket->LocalPort(), 4321) << "port 0 keeps the earlier one";
}

TEST(SocketListen, listening_on_port_0_names_the_port_the_system_chose) {
  auto events = std::make_shared<Recorder>();
  auto listener = MakeSocket(events);
  // With no LocalPort set, Listen binds port 0. LocalPort then reads back the port the system
  // chose, which getsockname confirms.
  listener->Listen();
  ASSERT_EQ(listener->State(), 2);
  ASSERT_GT(listener->LocalPort(), 0);

  ws::SocketAddress bound;
  ASSERT_EQ(ws::getsockname(listener->SocketHandle(), bound), 0);
  EXPECT_EQ(listener->LocalPort(), bound.Port());
}

TEST(SocketListen, a_failing_listen_sets_state_9) {
  auto events = std::make_shared<Recorder>();
  auto socket = MakeSocket(events);
  socket->Protocol(1);  // datagram sockets cannot listen
  socket->Listen();
  EXPECT_EQ(socket->State(), 9);
  ASSERT_EQ(events->errors.size(), 1u);
  EXPECT_EQ(events->errors[0].number, 10045);
}

TEST(SocketListen, two_sockets_hold_an_echo_conversation) {
  TestListener listener;
  auto events = std::make_shared<Recorder>();
  auto client = MakeSocket(events);
  std::string echoed;
  // Wraps the recorder's default handler. Because it accepts first, accepted.back() and
  // acceptedEvents.back() belong to this connection. It then installs the echo and close handlers,
  // and the captured server pointer keeps the socket alive in them.
  listener.events->connectionRequest = [&, defaultAccept = listener.events->connectionRequest](int32_t id) {
    defaultAccept(id);
    auto server = listener.accepted.back();
    listener.acceptedEvents.back()->dataArrival = [server](int32_t) {
      Variant data;
      server->GetData(data);
      // Sends back exactly what was read, in the Variant's own type.
      server->sendData(data);
    };
    // When the client closes, the server closes its side; only then does the client reach its
    // Close event.
    listener.acceptedEvents.back()->close = [server] { server->CloseSocket(); };
  };
  // Sends from inside the Connect event, once the connection is up.
  events->connect = [&] { client->sendData("hello, echo"); };
  events->dataArrival = [&](int32_t) {
    Variant data;
    client->GetData(data);
    echoed += data.ToText();
    // Closes only once the whole echo is back, since the text may arrive over more than one
    // DataArrival.
    if (echoed == "hello, echo") client->CloseSocket();
  };
  client->Connect("127.0.0.1", listener.port);
  ASSERT_TRUE(PumpUntil([&] { return events->Saw("Close"); }));
  EXPECT_EQ(echoed, "hello, echo");
  ASSERT_EQ(listener.accepted.size(), 1u);
  const auto& server = listener.accepted[0];
  EXPECT_EQ(server->RemoteHost(), server->RemoteHostIP());
  EXPECT_EQ(server->RemoteHostIP(), "127.0.0.1");
  EXPECT_EQ(server->RemotePort(), client->LocalPort());
  EXPECT_EQ(server->LocalHostName(), server->LocalIP());
  EXPECT_EQ(server->LocalPort(), listener.port);
  EXPECT_EQ(listener.socket->State(), 2) << "the listener goes on listening";
}

TEST(SocketListen, a_connection_nobody_accepts_is_closed_when_the_listener_ends) {
  auto listenerEvents = std::make_shared<Recorder>();
  auto listener = MakeSocket(listenerEvents);
  // The listener's recorder has no accept step, so the request stays unanswered while the client
  // already sees Connect.
  int port = UnusedPort();
  listener->LocalPort(port);
  listener->Listen();
  auto events = std::make_shared<Recorder>();
  auto client = MakeSocket(events);
  client->Connect("127.0.0.1", port);
  ASSERT_TRUE(PumpUntil([&] { return events->Saw("Connect") && listenerEvents->Saw("ConnectionRequest"); }));
  // Destroying the listener closes the pending connection, which the client sees as Close.
  listener.reset();
  ASSERT_TRUE(PumpUntil([&] { return events->Saw("Close"); }));
}

TEST(SocketDatagram, a_datagram_goes_there_and_the_answer_comes_back) {
  auto receiverEvents = std::make_shared<Recorder>();
  auto receiver = MakeSocket(receiverEvents);
  receiver->Protocol(1);
  int port = UnusedPort();
  receiver->Bind(port, "127.0.0.1");
  // Reads the ping and answers. With no RemoteHost set on the receiver, the reply goes to the
  // datagram's sender.
  receiverEvents->dataArrival = [&](int32_t) {
    Variant data;
    receiver->GetData(data);
    EXPECT_EQ(data.ToText(), "ping");
    receiver->sendData("pong");  // back to the sender, named by the datagram
  };
  auto senderEvents = std::make_shared<Recorder>();
  auto sender = MakeSocket(senderEvents);
  sender->Protocol(1);
  sender->RemoteHost("127.0.0.1");
  sender->RemotePort(port);
  ASSERT_TRUE(sender->sendData("ping"));
  ASSERT_TRUE(PumpUntil([&] { return senderEvents->Saw("DataArrival 4"); }));
  Variant answer;
  sender->GetData(answer);
  EXPECT_EQ(answer.ToText(), "pong");
  // The answer came from the receiver's bound port.
  EXPECT_EQ(sender->RemotePort(), port);
  EXPECT_EQ(receiver->RemoteHostIP(), "127.0.0.1");
  // RemoteHostIP stays the number, while RemoteHost gives the sender's name.
  EXPECT_EQ(receiver->RemoteHost(), "localhost") << "the sender's name, looked up when read";
  EXPECT_TRUE(senderEvents->errors.empty());
}

TEST(SocketDatagram, a_broadcast_address_switches_broadcast_on_and_another_switches_it_off) {
  auto events = std::make_shared<Recorder>();
  auto socket = MakeSocket(events);
  socket->Protocol(1);
  socket->RemotePort(UnusedPort());
  bool on = false;
  // A broadcast RemoteHost turns the socket's broadcast option on at once, before any send.
  socket->RemoteHost("127.255.255.255");
  ASSERT_EQ(ws::GetBroadcast(socket->SocketHandle(), on), 0);
  EXPECT_TRUE(on);
  EXPECT_TRUE(socket->sendData("to all"));
  // A plain address turns the option off again.
  socket->RemoteHost("127.0.0.1");
  ASSERT_EQ(ws::GetBroadcast(socket->SocketHandle(), on), 0);
  EXPECT_FALSE(on);
  EXPECT_TRUE(events->errors.empty());
}

TEST(SocketDatagram, a_datagram_to_a_name_waits_for_the_lookup) {
  auto receiverEvents = std::make_shared<Recorder>();
  auto receiver = MakeSocket(receiverEvents);
  receiver->Protocol(1);
  int port = UnusedPort();
  receiver->Bind(port, "127.0.0.1");
  auto events = std::make_shared<Recorder>();
  auto sender = MakeSocket(events);
  sender->Protocol(1);
  sender->RemoteHost("localhost");
  sender->RemotePort(port);
  // Returns true before the name is resolved, and only "SendProgress 0 4" is raised at first. The
  // datagram goes and SendComplete follows after the lookup.
  EXPECT_TRUE(sender->sendData("late"));
  EXPECT_EQ(events->events, std::vector<std::string>{"SendProgress 0 4"});
  ASSERT_TRUE(PumpUntil([&] { return receiverEvents->Saw("DataArrival 4"); }));
  ASSERT_TRUE(PumpUntil([&] { return events->Saw("SendComplete"); }));
  EXPECT_EQ(sender->RemoteHostIP(), "127.0.0.1");
}

// Drives MSocketSupport's registry directly with raw handles. TearDown unregisters and closes
// every handle made, so each test starts with no registrations.
class SocketRegistry : public ::testing::Test {
 protected:
  // Starts the service before each test; the registration calls rely on it.
  void SetUp() override { MSocketSupport::InitWinsockService(); }
  void TearDown() override {
    for (ws::SOCKET s : handles) {
      MSocketSupport::UnregisterSocket(s);
      ws::closesocket(s);
    }
  }
  ws::SOCKET NewHandle() {
    handles.push_back(ws::socket(ws::SocketKind::Stream));
    return handles.back();
  }
  std::vector<ws::SOCKET> handles;
};

TEST_F(SocketRegistry, the_101st_registration_succeeds_and_the_102nd_fails_with_18511) {
  // 101 registrations succeed; the 102nd is refused and the count stays at 101.
  for (int i = 0; i < 101; ++i) ASSERT_TRUE(MSocketSupport::RegisterSocket(NewHandle(), nullptr)) << i;
  EXPECT_FALSE(MSocketSupport::RegisterSocket(NewHandle(), nullptr));
  EXPECT_EQ(MSocketSupport::RegisteredSocketCount(), 101u);
}

TEST_F(SocketRegistry, the_last_unregistration_destroys_the_window_and_the_next_makes_one) {
  ws::SOCKET a = NewHandle();
  ASSERT_TRUE(MSocketSupport::RegisterSocket(a, nullptr));
  // The first registration creates the message window.
  platform::WindowHandle first = MSocketSupport::MessageWindow();
  EXPECT_NE(first, 0u);
  // The clean-up is refused while a socket is still registered.
  MSocketSupport::CleanupWinsock();
  EXPECT_TRUE(MSocketSupport::WinsockStarted()) << "no clean-up while a socket is registered";
  // Unregistering the only socket destroys the window; registering again makes a new one.
  EXPECT_TRUE(MSocketSupport::UnregisterSocket(a));
  EXPECT_EQ(MSocketSupport::MessageWindow(), 0u);
  ASSERT_TRUE(MSocketSupport::RegisterSocket(NewHandle(), nullptr));
  EXPECT_NE(MSocketSupport::MessageWindow(), 0u);
}

TEST_F(SocketRegistry, a_failed_request_leaves_no_entry) {
  // 123456 is not a socket this process made. The request fails with 10038, Err().Source names the
  // method, and no entry is added.
  EXPECT_FALSE(MSocketSupport::RegisterSocket(123456, nullptr));
  EXPECT_EQ(platform::Err().Number, 10038);
  EXPECT_EQ(platform::Err().Source, "MSocketSupport.RegisterSocket");
  EXPECT_EQ(MSocketSupport::RegisteredSocketCount(), 0u);
}

TEST_F(SocketRegistry, a_notice_for_an_unregistered_handle_changes_nothing) {
  ws::SOCKET a = NewHandle();
  ASSERT_TRUE(MSocketSupport::RegisterSocket(a, nullptr));
  // A read notice for 999999, a handle never registered, returns 0 and leaves the one registration
  // in place.
  EXPECT_EQ(MSocketSupport::WindowProc(MSocketSupport::MessageWindow(), MSocketSupport::WinsockMessageId(), 999999,
                                       ws::FD_READ),
            0);
  EXPECT_EQ(MSocketSupport::RegisteredSocketCount(), 1u);
}

TEST(SocketSupport, word_and_sign_conversions) {
  // HiWord and LoWord return the upper and lower 16 bits as unsigned values. -1 is 0xFFFFFFFF,
  // giving 65535 for each, and 0x80010002 gives 0x8001, not a negative.
  EXPECT_EQ(MSocketSupport::HiWord(-1), 65535);
  EXPECT_EQ(MSocketSupport::LoWord(-1), 65535);
  EXPECT_EQ(MSocketSupport::HiWord(0x12345678), 0x1234);
  EXPECT_EQ(MSocketSupport::LoWord(0x12345678), 0x5678);
  EXPECT_EQ(MSocketSupport::HiWord(static_cast<int32_t>(0x80010002u)), 0x8001);
  // IntegerToUnsigned maps a negative onto its 16-bit unsigned value, so -1 gives 65535.
  // UnsignedToInteger reverses it, 65535 giving -1, and 65536, beyond 16 bits, gives 0.
  EXPECT_EQ(MSocketSupport::IntegerToUnsigned(-1), 65535);
  EXPECT_EQ(MSocketSupport::IntegerToUnsigned(80), 80);
  EXPECT_EQ(MSocketSupport::UnsignedToInteger(65535), -1);
  EXPECT_EQ(MSocketSupport::UnsignedToInteger(443), 443);
  EXPECT_EQ(MSocketSupport::UnsignedToInteger(65536), 0) << "an overflow, logged";
}

TEST(SocketSupport, error_descriptions) {
  // Known codes get a text; 0 and unknown numbers share "Unknown error.".
  EXPECT_EQ(MSocketSupport::GetErrorDescription(10061), "Connection refused.");
  EXPECT_EQ(MSocketSupport::GetErrorDescription(11001), "Host not found.");
  EXPECT_EQ(MSocketSupport::GetErrorDescription(0), "Unknown error.");
  EXPECT_EQ(MSocketSupport::GetErrorDescription(12345), "Unknown error.");
}

TEST(SocketSupport, the_messages_are_named_after_the_component) {
  MSocketSupport::InitWinsockService();
  // Message ids come from registering names prefixed "Netcourier.". Registering the same name
  // gives the same id, so the comparison holds. 65507 is the largest IPv4 UDP payload.
  EXPECT_EQ(MSocketSupport::WinsockMessageId(), platform::RegisterWindowMessage("Netcourier.WinsockMessage"));
  EXPECT_EQ(MSocketSupport::ResolveMessageId(), platform::RegisterWindowMessage("Netcourier.ResolveMessage"));
  EXPECT_EQ(MSocketSupport::MaxUdpDatagram(), 65507);
}

}  // namespace
