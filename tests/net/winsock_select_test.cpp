// The Winsock stand-in: asynchronous selection semantics on real loopback sockets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NetTestSupport.h"
#include "platform/net/Winsock.h"

namespace ws = platform::net;
using namespace nettest;

namespace {

// One decoded notification: the socket comes from the message's wparam, the event from the low 16
// bits of lparam and the error code from its high 16 bits.
struct Notice {
  ws::SOCKET socket;
  int32_t event;
  int32_t error;
};

// A hidden window that records the socket notifications posted to it.
class NoticeWindow {
 public:
  // The window procedure captures this, so a NoticeWindow must stay at one address while its
  // window exists; as a fixture member it lives until after TearDown has closed the sockets.
  NoticeWindow()
      : window_(platform::CreateMessageWindow("notices")),
        message_(platform::RegisterWindowMessage("test.WinsockNotice")) {
    platform::SetWindowProc(window_, [this](platform::WindowHandle, platform::MessageId m, uintptr_t w, intptr_t l) {
      // Messages other than the registered one are not recorded, and every message gets 0 back.
      if (m == message_)
        notices.push_back(
            {static_cast<ws::SOCKET>(w), static_cast<int32_t>(l & 0xFFFF), static_cast<int32_t>((l >> 16) & 0xFFFF)});
      return intptr_t{0};
    });
  }
  ~NoticeWindow() { platform::DestroyWindow(window_); }

  // ASSERT_EQ in a void helper returns only from Watch, so a failed registration marks the test
  // failed but lets it run on.
  void Watch(ws::SOCKET s, int32_t mask = 0x3B) { ASSERT_EQ(ws::WSAAsyncSelect(s, window_, message_, mask), 0); }

  int Count(ws::SOCKET s, int32_t event) const {
    int n = 0;
    // The comparison adds 1 for each notice that matches both socket and event, 0 otherwise.
    for (const Notice& notice : notices) n += notice.socket == s && notice.event == event;
    return n;
  }
  // Keeps arrival order, so tests check both which events came and in what sequence.
  std::vector<int32_t> Events(ws::SOCKET s) const {
    std::vector<int32_t> events;
    for (const Notice& notice : notices) {
      if (notice.socket == s) events.push_back(notice.event);
    }
    return events;
  }
  // Gives the error of the first matching notice only; -1 means there was none, a value the masked
  // 16-bit field can never hold.
  int32_t ErrorOf(ws::SOCKET s, int32_t event) const {
    for (const Notice& notice : notices) {
      if (notice.socket == s && notice.event == event) return notice.error;
    }
    return -1;
  }

  // Appended to by the window procedure whenever the registered message is dispatched, and read
  // directly by the counting helpers.
  std::vector<Notice> notices;

 private:
  platform::WindowHandle window_;
  platform::MessageId message_;
};

// Views the bytes of text without copying, so the span is valid only while those characters live.
std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Reads at most max bytes in one recv; a failure and the end of the stream both give an empty
// string, so a loop that runs until empty stops on either.
std::string Receive(ws::SOCKET s, size_t max) {
  std::string buffer(max, '\0');
  int32_t n = ws::recv(s, {reinterpret_cast<uint8_t*>(buffer.data()), buffer.size()});
  buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return buffer;
}

class WinsockSelect : public ::testing::Test {
 protected:
  // Startup must succeed before any socket call; port 0 lets the system pick a free port, which
  // getsockname reads back into listenPort.
  void SetUp() override {
    ws::WSAData data;
    ASSERT_EQ(ws::WSAStartup(0x0101, data), 0);
    listener = ws::socket(ws::SocketKind::Stream);
    ASSERT_EQ(ws::bind(listener, {*ws::inet_addr("127.0.0.1"), 0}), 0);
    ASSERT_EQ(ws::listen(listener, 5), 0);
    ws::SocketAddress bound;
    ws::getsockname(listener, bound);
    listenPort = bound.Port();
    // The listener asks only for FD_ACCEPT, which the first test expects once until accept re-arms
    // it.
    window.Watch(listener, ws::FD_ACCEPT);
  }
  // Closes only the sockets that were opened, then WSACleanup balances the WSAStartup of SetUp.
  void TearDown() override {
    for (ws::SOCKET s : {client, server, listener}) {
      if (s != ws::INVALID_SOCKET) ws::closesocket(s);
    }
    ws::WSACleanup();
  }

  // Connects `client` to the listener and accepts the connection into `server`.
  void ConnectPair() {
    client = ws::socket(ws::SocketKind::Stream);
    window.Watch(client);
    // Once WSAAsyncSelect has made the socket non-blocking, connect cannot finish at once and must
    // fail with WSAEWOULDBLOCK; completion then arrives as notices.
    ASSERT_EQ(ws::connect(client, {*ws::inet_addr("127.0.0.1"), listenPort}), ws::SOCKET_ERROR);
    ASSERT_EQ(ws::WSAGetLastError(), ws::WSAEWOULDBLOCK);
    // Waits until the client can write, meaning the connection is up, and the listener has
    // announced it, so accept below has a connection to take.
    ASSERT_TRUE(
        PumpUntil([&] { return window.Count(client, ws::FD_WRITE) > 0 && window.Count(listener, ws::FD_ACCEPT) > 0; }));
    server = ws::accept(listener, nullptr);
    ASSERT_NE(server, ws::INVALID_SOCKET);
    // The accepted socket is watched with the default mask only from here on.
    window.Watch(server);
  }

  NoticeWindow window;
  ws::SOCKET listener = ws::INVALID_SOCKET;
  ws::SOCKET client = ws::INVALID_SOCKET;
  ws::SOCKET server = ws::INVALID_SOCKET;
  uint16_t listenPort = 0;
};

TEST_F(WinsockSelect, connect_is_reported_once_then_write) {
  ConnectPair();
  // 100 ms with nothing else happening shows that neither event repeats on its own.
  PumpFor(100ms);
  EXPECT_EQ(window.Events(client), (std::vector<int32_t>{ws::FD_CONNECT, ws::FD_WRITE}));
  EXPECT_EQ(window.ErrorOf(client, ws::FD_CONNECT), 0);
  EXPECT_EQ(window.Count(listener, ws::FD_ACCEPT), 1) << "accept is armed again only by accept";
}

TEST_F(WinsockSelect, refused_connect_reports_10061_once) {
  client = ws::socket(ws::SocketKind::Stream);
  window.Watch(client);
  // The port is expected to have no listener, so the connect is refused; its return value is not
  // checked because only the later notice matters.
  ws::connect(client, {*ws::inet_addr("127.0.0.1"), static_cast<uint16_t>(UnusedPort())});
  ASSERT_TRUE(PumpUntil([&] { return window.Count(client, ws::FD_CONNECT) > 0; }));
  PumpFor(100ms);
  // A refused connect reports FD_CONNECT alone and never FD_WRITE; 10061 is the code the error
  // table below maps ECONNREFUSED to.
  EXPECT_EQ(window.Events(client), std::vector<int32_t>{ws::FD_CONNECT});
  EXPECT_EQ(window.ErrorOf(client, ws::FD_CONNECT), 10061);
}

TEST_F(WinsockSelect, read_is_reported_once_per_readiness_and_armed_by_recv) {
  ConnectPair();
  ASSERT_EQ(ws::send(server, Bytes("abc")), 3);
  ASSERT_TRUE(PumpUntil([&] { return window.Count(client, ws::FD_READ) == 1; }));
  PumpFor(100ms);
  EXPECT_EQ(window.Count(client, ws::FD_READ), 1);
  // Taking one byte leaves "bc" waiting, so recv must re-arm FD_READ and a second notice comes;
  // taking the rest leaves nothing, and no third follows.
  EXPECT_EQ(Receive(client, 1), "a");
  ASSERT_TRUE(PumpUntil([&] { return window.Count(client, ws::FD_READ) == 2; })) << "data still waits";
  EXPECT_EQ(Receive(client, 10), "bc");
  PumpFor(100ms);
  EXPECT_EQ(window.Count(client, ws::FD_READ), 2);
}

TEST_F(WinsockSelect, close_is_reported_once_while_data_still_waits) {
  ConnectPair();
  ASSERT_EQ(ws::send(server, Bytes("last words")), 10);
  // Half-closing the server's send side lets the client see FD_CLOSE while the ten bytes are still
  // unread.
  ASSERT_EQ(ws::shutdown(server, ws::ShutdownHow::Send), 0);
  ASSERT_TRUE(PumpUntil([&] { return window.Count(client, ws::FD_CLOSE) == 1; }));
  PumpFor(100ms);
  // FD_CLOSE comes once with error 0; the data stays readable, and the next recv returns 0, which
  // Receive turns into "".
  EXPECT_EQ(window.Count(client, ws::FD_CLOSE), 1);
  EXPECT_EQ(window.ErrorOf(client, ws::FD_CLOSE), 0);
  EXPECT_EQ(Receive(client, 100), "last words");
  EXPECT_EQ(Receive(client, 100), "") << "then the end of the stream";
}

TEST_F(WinsockSelect, write_is_reported_after_a_send_that_would_block) {
  ConnectPair();
  // Lets the connect-time FD_WRITE arrive first, so writesBefore holds the baseline.
  PumpFor(50ms);
  int writesBefore = window.Count(client, ws::FD_WRITE);
  std::string chunk(1 << 16, 'x');
  int32_t sent = 0;
  // Sends 64 KiB chunks until one would block; the 4096 cap bounds the loop at 256 MiB.
  for (int i = 0; i < 4096 && sent != ws::SOCKET_ERROR; ++i) sent = ws::send(client, Bytes(chunk));
  ASSERT_EQ(sent, ws::SOCKET_ERROR);
  ASSERT_EQ(ws::WSAGetLastError(), ws::WSAEWOULDBLOCK);
  PumpFor(50ms);
  EXPECT_EQ(window.Count(client, ws::FD_WRITE), writesBefore) << "nothing can be taken yet";
  ASSERT_TRUE(PumpUntil([&] {
    // The predicate drains the server each time it is checked, stopping on would-block as well as
    // end of stream; once room is made the client must get a fresh FD_WRITE.
    while (!Receive(server, 1 << 16).empty()) {
    }
    return window.Count(client, ws::FD_WRITE) > writesBefore;
  }));
}

TEST_F(WinsockSelect, datagrams_arrive_with_their_sender) {
  ws::SOCKET a = ws::socket(ws::SocketKind::Datagram);
  ws::SOCKET b = ws::socket(ws::SocketKind::Datagram);
  // a is never bound; sendto binds it implicitly, which is why its port is read only after
  // sending.
  ASSERT_EQ(ws::bind(b, {*ws::inet_addr("127.0.0.1"), 0}), 0);
  ws::SocketAddress to;
  ws::getsockname(b, to);
  window.Watch(b);
  ASSERT_EQ(ws::sendto(a, Bytes("ping"), to), 4);
  ASSERT_TRUE(PumpUntil([&] { return window.Count(b, ws::FD_READ) == 1; }));
  std::string buffer(100, '\0');
  ws::SocketAddress from;
  int32_t n = ws::recvfrom(b, {reinterpret_cast<uint8_t*>(buffer.data()), buffer.size()}, from);
  EXPECT_EQ(buffer.substr(0, n > 0 ? n : 0), "ping");
  ws::SocketAddress aLocal;
  ws::getsockname(a, aLocal);
  // The sender address recvfrom recorded must equal a's own port and loopback address.
  EXPECT_EQ(from.Port(), aLocal.Port());
  EXPECT_EQ(from.Text(), "127.0.0.1");
  ws::closesocket(a);
  ws::closesocket(b);
}

TEST_F(WinsockSelect, handles_are_not_reused) {
  ws::SOCKET first = ws::socket(ws::SocketKind::Stream);
  ws::closesocket(first);
  ws::SOCKET second = ws::socket(ws::SocketKind::Stream);
  EXPECT_NE(first, second);
  // Closing the stale handle must fail with WSAENOTSOCK rather than reach the newer socket, which
  // holds only because second got a different value.
  EXPECT_EQ(ws::closesocket(first), ws::SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), ws::WSAENOTSOCK);
  ws::closesocket(second);
}

TEST(WinsockErrors, errno_values_map_to_winsock_codes_and_texts) {
  struct Case {
    int errnoValue;
    int32_t code;
    std::string_view text;
  };
  // Each errno is mapped to a Winsock code and that code's text is checked too; EPIPE and
  // ESHUTDOWN share 10058.
  const Case cases[] = {
      {ECONNREFUSED, 10061, "Connection refused."},
      {ETIMEDOUT, 10060, "Connection timed out."},
      {EWOULDBLOCK, 10035, "Resource temporarily unavailable."},
      {EINPROGRESS, 10036, "Operation now in progress."},
      {ECONNRESET, 10054, "Connection reset by peer."},
      {EHOSTUNREACH, 10065, "No route to host."},
      {ENETUNREACH, 10051, "Network is unreachable."},
      {EADDRINUSE, 10048, "Address already in use."},
      {EADDRNOTAVAIL, 10049, "Cannot assign requested address."},
      {ENOTCONN, 10057, "Socket is not connected."},
      {EPIPE, 10058, "Cannot send after socket shutdown."},
      {ESHUTDOWN, 10058, "Cannot send after socket shutdown."},
      {ENOEXEC, 10107, "System call failure."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ws::WinsockErrorFromErrno(c.errnoValue), c.code) << c.errnoValue;
    EXPECT_EQ(ws::WinsockErrorText(c.code), c.text) << c.code;
  }
  // errno 0 maps to code 0; codes without text, such as 0 and 10059, fall back to "Unknown
  // error.", while 11004 has text though no errno here maps to it.
  EXPECT_EQ(ws::WinsockErrorFromErrno(0), 0);
  EXPECT_EQ(ws::WinsockErrorText(0), "Unknown error.");
  EXPECT_EQ(ws::WinsockErrorText(10059), "Unknown error.");
  EXPECT_EQ(ws::WinsockErrorText(11004), "Valid name, no data record of requested type.");
}

}  // namespace
