// CSocket data: the bytes sendData makes of each kind of value, and the values GetData
// and PeekData make of received bytes, between two connected CSocket objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "SocketTestSupport.h"
#include "platform/com/Variant.h"
#include "platform/net/Winsock.h"

using namespace nettest;
using netcourier::CSocket;
using platform::com::ByteArray;
using platform::com::Currency;
using platform::com::Date;
using platform::com::Variant;

namespace {

// Fixture that starts each test with the client connected to a fresh listener and keeps the
// accepted server-side socket and its recorder. Members are built in declaration order before
// SetUp runs, so the listener already has its port when SetUp connects to it.
class SocketData : public ::testing::Test {
 protected:
  void SetUp() override {
    client->Connect("127.0.0.1", listener.port);
    // Waits for both the client's Connect event and the listener's accept, because the server
    // pointer taken next exists only after the accept. ASSERT ends SetUp before an empty vector
    // could be indexed.
    ASSERT_TRUE(PumpUntil([&] { return clientEvents->Saw("Connect") && !listener.accepted.empty(); }));
    server = listener.accepted[0];
    serverEvents = listener.acceptedEvents[0];
  }

  // What the server holds once `count` bytes have come.
  ByteArray ReceivedAtServer(size_t count) {
    // EXPECT is used rather than ASSERT because this helper returns a value. A time-out still
    // records a failure, and GetData then takes whatever has come.
    EXPECT_TRUE(PumpUntil([&] { return server->BytesReceived() >= static_cast<int32_t>(count); }));
    Variant data;
    // 8209 asks for a byte array, as the type table of the GetData test shows. A read with no
    // length limit takes every buffered byte, so each call leaves the server empty for the next
    // case.
    server->GetData(data, 8209);
    // When nothing was buffered, GetData leaves the Variant empty, and an empty array is returned
    // instead of converting it.
    return data.IsEmpty() ? ByteArray{} : data.ToByteArray();
  }

  // Sends raw bytes from the server and waits until the client holds them all.
  void ServerSends(const ByteArray& bytes) {
    ASSERT_TRUE(server->sendData(bytes));
    // Waits on the client's count so that a following GetData sees every byte in one call.
    ASSERT_TRUE(PumpUntil([&] { return client->BytesReceived() >= static_cast<int32_t>(bytes.size()); }));
  }

  TestListener listener;
  // Declared before client because client's initialiser uses it.
  std::shared_ptr<Recorder> clientEvents = std::make_shared<Recorder>();
  std::shared_ptr<CSocket> client = MakeSocket(clientEvents);
  // Set in SetUp from the listener's first accepted socket.
  std::shared_ptr<CSocket> server;
  std::shared_ptr<Recorder> serverEvents;
};

TEST_F(SocketData, send_data_turns_each_kind_of_value_into_its_little_endian_bytes) {
  struct Case {
    const char* what;
    Variant value;
    ByteArray bytes;
  };
  // Each expectation is the value's little-endian layout. 1.0f is 0x3F800000, stored as 00 00 80
  // 3F. Currency{10000} is 0x2710, stored as 10 27 followed by zeros. true goes out as two 0xFF
  // bytes. Text goes byte for byte, with its embedded NUL and 0xFF.
  const Case cases[] = {
      {"16-bit integer", Variant(int16_t{1}), {0x01, 0x00}},
      {"32-bit integer", Variant(int32_t{1}), {0x01, 0x00, 0x00, 0x00}},
      {"single", Variant(1.0f), {0x00, 0x00, 0x80, 0x3F}},
      {"double", Variant(1.0), {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"currency", Variant(Currency{10000}), {0x10, 0x27, 0, 0, 0, 0, 0, 0}},
      {"date", Variant(Date{1.0}), {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"Boolean true", Variant(true), {0xFF, 0xFF}},
      {"byte", Variant(uint8_t{0x41}), {0x41}},
      {"byte array", Variant(ByteArray{0x00, 0xFF, 0x80}), {0x00, 0xFF, 0x80}},
      {"text", Variant(std::string("A\0\xFF", 3)), {0x41, 0x00, 0xFF}},
  };
  // All cases share one connection. ReceivedAtServer drains the server after each case, so one
  // case's bytes never run into the next.
  for (const Case& c : cases) {
    EXPECT_TRUE(client->sendData(c.value)) << c.what;
    EXPECT_EQ(ReceivedAtServer(c.bytes.size()), c.bytes) << c.what;
  }
}

TEST_F(SocketData, empty_text_sends_nothing_and_fails) {
  // An empty string is refused and raises no SendProgress; the following send shows the socket is
  // still usable.
  EXPECT_FALSE(client->sendData(""));
  EXPECT_FALSE(clientEvents->Saw("SendProgress 0 0"));
  ASSERT_TRUE(client->sendData("x"));
  EXPECT_EQ(ReceivedAtServer(1), ByteArray{'x'});
}

TEST_F(SocketData, a_complete_send_reports_progress_at_once_and_completion_later) {
  ASSERT_TRUE(client->sendData("hello"));
  // "SendProgress 5 0" is already the newest event when sendData returns. SendComplete is raised
  // only by a later pump.
  EXPECT_EQ(clientEvents->events.back(), "SendProgress 5 0");
  EXPECT_FALSE(clientEvents->Saw("SendComplete"));
  ASSERT_TRUE(PumpUntil([&] { return clientEvents->Saw("SendComplete"); }));
}

TEST_F(SocketData, get_data_makes_each_requested_type_of_the_leading_bytes) {
  struct Case {
    const char* what;
    int32_t varType;
    ByteArray bytes;
    Variant expected;
  };
  // varType 0 means calling with an empty Variant, the default, which yields text. The value is
  // built from the leading bytes only: FF FF gives true, FE FF gives -2, and 01 02 03 04 gives
  // 0x04030201. Two bytes read as a 32-bit integer are zero-filled, so 01 02 00 00 gives 0x0201.
  const Case cases[] = {
      {"text by default", 0, {'a', 0x00, 0xFF}, Variant(std::string("a\0\xFF", 3))},
      {"text", 8, {'h', 'i'}, Variant("hi")},
      {"byte array", 8209, {0x00, 0xFF}, Variant(ByteArray{0x00, 0xFF})},
      {"Boolean", 11, {0xFF, 0xFF, 0x01}, Variant(true)},
      {"byte", 17, {0x41, 0x42}, Variant(uint8_t{0x41})},
      {"16-bit integer", 2, {0xFE, 0xFF}, Variant(int16_t{-2})},
      {"32-bit integer", 3, {0x01, 0x02, 0x03, 0x04}, Variant(int32_t{0x04030201})},
      {"single", 4, {0x00, 0x00, 0x80, 0x3F}, Variant(1.0f)},
      {"double", 5, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, Variant(1.0)},
      {"currency", 6, {0x10, 0x27, 0, 0, 0, 0, 0, 0}, Variant(Currency{10000})},
      {"date", 7, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, Variant(Date{1.0})},
      {"too few bytes read as zero-filled", 3, {0x01, 0x02}, Variant(int32_t{0x0201})},
  };
  for (const Case& c : cases) {
    ServerSends(c.bytes);
    Variant data;
    // Passes an empty Variant for case 0 so the default path is taken, not an explicit type 0.
    client->GetData(data, c.varType == 0 ? Variant() : Variant(c.varType));
    EXPECT_EQ(data, c.expected) << c.what;
    // Holds even for the Boolean and byte cases, where more bytes came than the type uses: the
    // surplus is taken and discarded.
    EXPECT_EQ(client->BytesReceived(), 0) << c.what << ": all the bytes taken leave the buffer";
  }
}

TEST_F(SocketData, an_unknown_type_leaves_the_value_but_takes_the_bytes) {
  ServerSends({1, 2, 3});
  Variant data("unchanged");
  // 9 is a type GetData does not make. The Variant keeps its old value, yet the three bytes are
  // still removed from the buffer.
  client->GetData(data, 9);
  EXPECT_EQ(data, Variant("unchanged"));
  EXPECT_EQ(client->BytesReceived(), 0);
}

TEST_F(SocketData, max_len_takes_a_part_only_when_less_than_is_buffered) {
  struct Case {
    Variant maxLen;
    std::string taken;
  };
  // An empty, zero or negative maxLen takes the whole buffer, and so does one at or above the six
  // buffered bytes. Only 2 takes a part.
  const Case cases[] = {{Variant(), "abcdef"},   {Variant(0), "abcdef"}, {Variant(-3), "abcdef"},
                        {Variant(99), "abcdef"}, {Variant(6), "abcdef"}, {Variant(2), "ab"}};
  for (const Case& c : cases) {
    ServerSends({'a', 'b', 'c', 'd', 'e', 'f'});
    Variant data;
    client->GetData(data, Variant(), c.maxLen);
    EXPECT_EQ(data.ToText(), c.taken);
    // Drains the "cdef" left by the maxLen 2 case so the next pass starts from an empty buffer. In
    // the other cases nothing is left and data keeps its value.
    client->GetData(data);  // whatever is left
  }
}

// A caller that stops taking what arrives holds the socket to less than twice its receive
// buffer size; the sender waits in the network meanwhile. Taking again brings the rest,
// whole and in order.
TEST_F(SocketData, untaken_data_hold_the_reading_until_the_caller_takes_again) {
  int32_t bufferSize = 0;
  platform::net::GetReceiveBufferSize(client->SocketHandle(), bufferSize);
  ASSERT_GT(bufferSize, 0);
  // 8 MiB cycling through 0..250. Because 251 is prime, the pattern never lines up with
  // power-of-two block sizes, so a dropped or repeated block changes the sequence.
  std::string payload(8 << 20, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i % 251);
  int32_t mostHeld = 0;
  bool taking = false;
  std::string taken;
  const auto take = [&] {
    Variant data;
    client->GetData(data);
    taken += data.ToText();
  };
  // Records the largest buffered count ever reported. Once taking is set, each arrival also drains
  // the buffer so reading carries on.
  clientEvents->dataArrival = [&](int32_t bytesTotal) {
    mostHeld = std::max(mostHeld, bytesTotal);
    if (taking) take();
  };
  ASSERT_TRUE(server->sendData(payload));
  // First waits until a whole receive buffer's worth is held. The pause that follows gives the
  // rest time to come, so the two limits show reading stopped below twice that size.
  ASSERT_TRUE(PumpUntil([&] { return mostHeld >= bufferSize; }));
  PumpFor(300ms);  // long enough for the whole payload to come, were the reading not held
  EXPECT_LT(mostHeld, 2 * bufferSize);
  EXPECT_LT(client->BytesReceived(), 2 * bufferSize);
  taking = true;
  // One take frees the held bytes; from then on the dataArrival handler takes each later arrival.
  take();
  // Allows 20 s for the rest of the payload. On a time-out the message shows how much was taken.
  ASSERT_TRUE(PumpUntil([&] { return taken.size() >= payload.size(); }, 20s)) << taken.size();
  EXPECT_TRUE(taken == payload) << "the data arrived whole and in order";
  EXPECT_TRUE(clientEvents->errors.empty());
}

TEST_F(SocketData, peek_leaves_the_buffer_as_it_is) {
  ServerSends({'p', 'e', 'e', 'k'});
  Variant data;
  // Looks at the first two bytes as text. The count stays 4, and a later GetData still returns all
  // four.
  client->PeekData(data, Variant(), 2);
  EXPECT_EQ(data.ToText(), "pe");
  EXPECT_EQ(client->BytesReceived(), 4);
  client->GetData(data);
  EXPECT_EQ(data.ToText(), "peek");
}

TEST_F(SocketData, get_data_on_an_empty_buffer_leaves_the_value_alone) {
  Variant data(int32_t{7});
  // With nothing buffered, GetData returns without touching data, so the 32-bit 7 remains.
  client->GetData(data);
  EXPECT_EQ(data, Variant(int32_t{7}));
}

TEST_F(SocketData, a_half_closed_connection_drains_before_each_side_closes) {
  std::string atServer;
  // The server takes each arrival as it comes, so atServer holds all received text by the time
  // Close fires.
  serverEvents->dataArrival = [&](int32_t) {
    Variant data;
    server->GetData(data);
    atServer += data.ToText();
  };
  std::string atServerWhenClosed = "(no close)";
  // The snapshot taken inside the Close handler proves the request was fully read before the
  // server's Close event.
  serverEvents->close = [&] { atServerWhenClosed = atServer; };
  ASSERT_TRUE(client->sendData("request"));
  client->CloseSocket();
  // Right after CloseSocket the client reports 8, not 0. It reaches 0 only after the server has
  // seen its end and closed as well.
  EXPECT_EQ(client->State(), 8);
  ASSERT_TRUE(PumpUntil([&] { return serverEvents->Saw("Close"); }));
  EXPECT_EQ(atServerWhenClosed, "request");
  EXPECT_EQ(server->State(), 0) << "the server saw the client's end and closed";
  ASSERT_TRUE(PumpUntil([&] { return clientEvents->Saw("Close"); }));
  EXPECT_EQ(client->State(), 0);
}

}  // namespace
