// Secure requests over the SSL 2.0 channel against the project's own SSL 2.0 test server
// (ssl2_server.py), one port per behaviour, with a test CA the fixture made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>

#include "netcourier/secure/SecureErrors.h"
#include "netcourier/secure/clsSSL.h"
#include "request/PeerFixture.h"
#include "secure/SecureServers.h"

namespace testpeer {
namespace {

using testing::ElementsAre;
using testing::StartsWith;

const json kState = securetest::ReadState(SSL2_STATE);

std::string Pattern(size_t length) {
  std::string bytes;
  for (size_t i = 0; i < length; ++i) bytes += static_cast<char>((i * 7 + 3) % 251);
  return bytes;
}

class Ssl2Test : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    ASSERT_TRUE(kState.contains("ports")) << "the SSL 2.0 test server is not running";
    courier->SecureProtocol("SSL2");
    courier->CAFile(kState["files"]["ca"]);
    // The handshake has the connect time-out: room for a slow first one (a busy machine,
    // valgrind's memcheck); the cases about the time-out set their own.
    courier->SetTimeouts(10, 10);
  }
  int Port(const char* behaviour) const { return kState["ports"][behaviour]; }
  // The server echoes the request text before 70000 bytes of its pattern.
  static std::string Reply(const std::string& path, const std::string& cookie = "") {
    return "ECHO GET " + path +
           "\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)\r\nHost: 127.0.0.1"
           "\r\nConnection: close\r\nAccept: */*\r\n" +
           (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + "\r\n\r\n" + Pattern(70000);
  }
};

TEST_F(Ssl2Test, full_handshake_and_a_reply_in_many_records_complete_at_the_close) {
  EXPECT_TRUE(courier->getHTTP("https://127.0.0.1/page", Port("ok")));
  ASSERT_EQ(host->events.size(), 1u);
  EXPECT_EQ(host->events[0], "Completed 1 0 " + Reply("/page") + " []");
  EXPECT_EQ(courier->Head(), "");
  EXPECT_EQ(courier->Body(), Reply("/page"));
  EXPECT_FALSE(courier->isBinary());
}

TEST_F(Ssl2Test, every_byte_arriving_on_its_own_still_gives_the_whole_reply) {
  EXPECT_TRUE(courier->getHTTP("https://127.0.0.1/bytes", Port("bytes")));
  EXPECT_EQ(courier->Body(), Reply("/bytes"));
}

// A long request goes out in records, each MACed with the next sequence number. One far
// larger than the socket buffers hold while the server does not read waits in the channel's
// queue and must still leave whole and in order.
TEST_F(Ssl2Test, a_request_longer_than_one_record_goes_out_whole_and_in_order) {
  struct Case {
    const char* path;
    const char* behaviour;
    size_t cookieSize;
  } cases[] = {{"/long", "ok", 100000}, {"/late", "late_reader", 12u << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string cookie;
    for (int i = 0; cookie.size() < c.cookieSize; ++i) cookie += std::to_string(i) + ",";
    courier->SetCookie(cookie);
    EXPECT_TRUE(courier->getHTTP(std::string("https://127.0.0.1") + c.path, Port(c.behaviour)));
    const std::string expected = Reply(c.path, cookie);
    EXPECT_TRUE(courier->Body() == expected) << courier->Body().size() << " bytes, expected " << expected.size();
  }
}

TEST_F(Ssl2Test, each_failed_handshake_is_one_clear_error) {
  struct Case {
    const char* behaviour;
    std::string description;
  } cases[] = {
      {"wrong_challenge", std::string(netcourier::kWrongChallenge)},
      {"bad_verify_mac", std::string(netcourier::kServerVerifyMac)},
      {"bad_finished_mac", std::string(netcourier::kServerFinishedMac)},
      {"bad_record_mac", std::string(netcourier::kRecordMac)},
      {"close_in_handshake", std::string(netcourier::kClosedDuringHandshake)},
      {"silent", std::string(netcourier::kHandshakeTimedOut)},
      {"untrusted", "The server's certificate is not trusted: unable to get local issuer certificate"},
      {"big_key", std::string(netcourier::kUnusableServerKey)},
  };
  for (const Case& c : cases) {
    host->events.clear();
    // Only the silent server waits for the handshake's time-out.
    courier->SetTimeouts(std::string_view(c.behaviour) == "silent" ? 1 : 10, 5);
    EXPECT_FALSE(courier->getHTTP("https://127.0.0.1/", Port(c.behaviour))) << c.behaviour;
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_THAT(host->events, ElementsAre("Error 99 " + c.description + " []")) << c.behaviour;
    EXPECT_EQ(courier->ErrorMessage(), c.description);
    EXPECT_FALSE(courier->isBusy());
  }
}

// The server's certificate is damaged where the X.509 parser gives up on it part-way.
TEST_F(Ssl2Test, a_certificate_that_cannot_be_read_is_refused_with_or_without_the_server_check) {
  for (const bool checkServer : {true, false}) {
    host->events.clear();
    courier->CheckServer(checkServer);
    EXPECT_FALSE(courier->getHTTP("https://127.0.0.1/", Port("damaged_certificate"))) << checkServer;
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_THAT(host->events, ElementsAre("Error 99 The server's certificate cannot be read as X.509 []"))
        << checkServer;
  }
}

TEST_F(Ssl2Test, a_host_name_the_certificate_does_not_carry_is_refused) {
  EXPECT_FALSE(courier->getHTTP("https://localhost/", Port("ok")));
  EXPECT_THAT(host->events, ElementsAre("Error 99 The server's certificate does not name the host localhost []"));
}

TEST_F(Ssl2Test, without_the_server_check_an_untrusted_server_is_accepted) {
  courier->CheckServer(false);
  EXPECT_TRUE(courier->getHTTP("https://127.0.0.1/any", Port("untrusted")));
  EXPECT_EQ(courier->Body(), Reply("/any"));
}

TEST_F(Ssl2Test, abort_closes_the_channel_and_nothing_more_is_reported) {
  courier->SetTimeouts(1, 5);
  courier->FetchURL("https://127.0.0.1/", Port("silent"));
  PumpFor(std::chrono::milliseconds(200));
  courier->Abort();
  PumpFor(std::chrono::milliseconds(1500));
  EXPECT_TRUE(host->events.empty());
  EXPECT_FALSE(courier->isBusy());
}

TEST_F(Ssl2Test, a_plain_request_after_a_secure_one_sees_nothing_of_the_old_channel) {
  ScriptedPeer peer(OneReply("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nplain"));
  courier->FetchURL("https://127.0.0.1/", Port("bytes"));
  PumpFor(std::chrono::milliseconds(30));
  EXPECT_TRUE(courier->getHTTP(peer.Url(), peer.Port()));
  PumpFor(std::chrono::milliseconds(300));
  EXPECT_THAT(host->events, ElementsAre("Completed 1 0 plain []"));
}

// Records what a channel reports; SSLData takes the data.
struct ChannelRecorder : netcourier::clsSSLEvents {
  bool connected = false;
  std::string data;
  void SSLConnect() override { connected = true; }
  void SSLData(std::string& sData) override { data += std::exchange(sData, {}); }
};

// A host that listens only for the handshake still gets its data sent.
TEST_F(Ssl2Test, data_go_out_with_no_listener_attached) {
  const auto channel = netcourier::clsSSL::Create();
  channel->CAFile(kState["files"]["ca"]);
  const auto recorder = std::make_shared<ChannelRecorder>();
  channel->Advise(recorder);
  channel->ConnectSSL("127.0.0.1", Port("ok"));
  ASSERT_TRUE(PumpUntil([&] { return recorder->connected; }));
  channel->Advise({});
  std::string request = "GET /unheard\r\n\r\n";
  EXPECT_TRUE(channel->SendSSL(request));
  channel->Advise(recorder);
  const std::string echo = "ECHO " + request + Pattern(70000);
  EXPECT_TRUE(PumpUntil([&] { return recorder->data.size() >= echo.size(); }));
  EXPECT_TRUE(recorder->data == echo) << recorder->data.substr(0, 40);
}

}  // namespace
}  // namespace testpeer
