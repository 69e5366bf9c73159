// Secure requests over TLS against a real nginx with a test CA and certificates the
// fixture made (tls_nginx_fixture.py): the reply is read exactly as a plain one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>

#include "netcourier/request/ConnectionPool.h"
#include "netcourier/secure/SecureConnection.h"
#include "netcourier/secure/TlsChannel.h"
#include "platform/tls/TlsEngine.h"
#include "secure/TlsNginxTest.h"
#include "support/SecretForms.h"
#include "util/component_log.h"

namespace testpeer {
namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::StartsWith;

TEST_F(TlsTest, a_checked_server_answers_and_the_reply_is_read_as_a_plain_one) {
  EXPECT_EQ(courier->SecureProtocol(), "TLS");
  EXPECT_TRUE(courier->getHTTP("https://127.0.0.1/index.txt", Port("good")));
  EXPECT_THAT(host->events, ElementsAre("Completed 1 0 " + kIndex + " []"));
  EXPECT_THAT(courier->Head(), StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(courier->Body(), kIndex);
}

// The certificate names 127.0.0.1 and ::1 as addresses: an IPv6 literal is matched to
// the second, not sent as a name.
TEST_F(TlsTest, an_ipv6_literal_is_checked_against_the_addresses_of_the_certificate) {
  EXPECT_TRUE(courier->getHTTP("https://[::1]/index.txt", Port("good")));
  EXPECT_THAT(host->events, ElementsAre("Completed 1 0 " + kIndex + " []"));
  EXPECT_EQ(courier->Body(), kIndex);
}

TEST_F(TlsTest, a_body_of_many_records_arrives_whole_with_progress) {
  std::ifstream file(kState["big_text"].get<std::string>());
  std::stringstream expected;
  expected << file.rdbuf();
  EXPECT_TRUE(courier->getHTTP("https://127.0.0.1/big.txt", Port("good")));
  EXPECT_EQ(courier->Body(), expected.str());
  EXPECT_EQ(host->CountOf("Completed 1 0"), 1u);
  EXPECT_EQ(host->events.at(host->events.size() - 2), "Percent 100 []");
}

TEST_F(TlsTest, each_failed_server_check_is_one_clear_error) {
  struct Case {
    std::string url;
    const char* port;
    std::string description;
  } cases[] = {
      {"https://127.0.0.1/index.txt", "untrusted",
       "The server's certificate is not trusted: unable to get local issuer certificate"},
      {"https://127.0.0.1/index.txt", "expired", "The server's certificate is not trusted: certificate has expired"},
      {"https://localhost/index.txt", "good", "The server's certificate does not name the host localhost"},
  };
  for (const Case& c : cases) {
    host->events.clear();
    EXPECT_FALSE(courier->getHTTP(c.url, Port(c.port))) << c.port;
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_THAT(host->events, ElementsAre("Error 99 " + c.description + " []")) << c.port;
    EXPECT_EQ(courier->ErrorMessage(), c.description);
  }
}

TEST_F(TlsTest, without_a_ca_file_the_system_store_does_not_know_the_test_ca) {
  courier->CAFile("");
  EXPECT_FALSE(courier->getHTTP("https://127.0.0.1/index.txt", Port("good")));
  EXPECT_THAT(
      host->events,
      ElementsAre("Error 99 The server's certificate is not trusted: unable to get local issuer certificate []"));
}

TEST_F(TlsTest, a_redirect_from_http_to_https_is_followed) {
  EXPECT_TRUE(courier->getHTTP("http://127.0.0.1/index.txt", Port("good")));
  EXPECT_THAT(host->events, ElementsAre("Completed 1 0 " + kIndex + " []"));
}

// The server's log of what each request carried, for the lines of one target.
std::vector<std::string> LoggedRequestsFor(const std::string& target) {
  std::ifstream log(kState["prefix"].get<std::string>() + "/access.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) {
    if (line.find(" " + target + " ") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

TEST_F(TlsTest, a_redirect_from_http_to_https_carries_the_credentials_and_cookie_only_when_trusted) {
  for (const bool trusted : {false, true}) {
    const std::string target = std::string("/index.txt?trusted=") + (trusted ? "1" : "0");
    courier->LocationTrusted(trusted);
    courier->SetCookie("sid=42");
    EXPECT_TRUE(courier->getHTTP("http://127.0.0.1" + target, Port("good"), true, "alice", "s3cret"));
    EXPECT_EQ(courier->Body(), kIndex);
    ASSERT_TRUE(PumpUntil([&] { return LoggedRequestsFor(target).size() == 2; }));
    const std::string secrets = "\"sid=42\" \"Basic YWxpY2U6czNjcmV0\"";
    EXPECT_THAT(LoggedRequestsFor(target),
                ElementsAre("http " + target + " " + secrets,
                            "https " + target + " " + (trusted ? secrets : std::string("\"-\" \"-\""))));
  }
}

// The Location is a path alone: it is followed over https, at once, not first in the clear.
TEST_F(TlsTest, a_redirect_within_https_is_followed) {
  EXPECT_TRUE(courier->getHTTP("https://127.0.0.1/old", Port("good")));
  EXPECT_EQ(courier->Body(), kIndex);
  EXPECT_EQ(courier->RedirectsFollowed(), 1);
  EXPECT_EQ(courier->EffectiveURL(), "https://127.0.0.1/index.txt");
}

TEST_F(TlsTest, an_unknown_secure_protocol_is_refused) {
  courier->SecureProtocol("SSL3");
  EXPECT_FALSE(courier->getHTTP("https://127.0.0.1/index.txt", Port("good")));
  EXPECT_THAT(host->events, ElementsAre("Error 99 SecureProtocol must be \"TLS\" or \"SSL2\" []"));
}

TEST_F(TlsTest, the_secure_protocol_names_its_channel_in_any_letter_case_and_reads_back_as_set) {
  courier->SecureProtocol("tls");
  EXPECT_EQ(courier->SecureProtocol(), "tls");
  EXPECT_TRUE(courier->getHTTP("https://127.0.0.1/index.txt", Port("good")));
  EXPECT_EQ(courier->Body(), kIndex);
}

TEST_F(TlsTest, a_connection_refused_is_one_error_of_the_socket) {
  EXPECT_FALSE(courier->getHTTP("https://127.0.0.1/", UnusedPort()));
  ASSERT_EQ(host->events.size(), 1u);
  EXPECT_THAT(host->events[0], StartsWith("Error 10061 "));
}

// A host whose handler fails as the request goes out: the report of the failed send shows
// the request with its credentials masked.
TEST_F(TlsTest, a_failed_send_of_a_request_with_credentials_reports_them_masked) {
  struct FailingSender : netcourier::clsSSLEvents {
    void SSLConnect() override { connected = true; }
    void SSLSendingData(std::string&) override { throw std::runtime_error("host failed before the send"); }
    bool connected = false;
  };
  auto listener = std::make_shared<FailingSender>();
  auto channel = netcourier::TlsChannel::Create();
  channel->Advise(listener);
  channel->CAFile(kState["files"]["ca"]);
  channel->ConnectSSL("127.0.0.1", Port("good"));
  ASSERT_TRUE(PumpUntil([&] { return listener->connected; }));
  const std::streamoff mark = util_test::ComponentLogMark();
  std::string request = BasicRequest();
  EXPECT_FALSE(channel->SendSSL(request));
  const std::string logged = util_test::ComponentLogSince(mark);
  EXPECT_NE(logged.find("Call Stack: clsSSL.SendSSL(sData={Text})"), std::string::npos) << logged;
  EXPECT_NE(logged.find("Authorization: ***"), std::string::npos) << logged;
  EXPECT_EQ(FoundSecretForm(logged), std::nullopt) << logged;
}

// A listener that takes what the channel delivers only when it chooses to, and records
// the most it was ever handed at once.
struct ChoosyTaker : netcourier::clsSSLEvents {
  explicit ChoosyTaker(std::function<bool()> takes) : takes(std::move(takes)) {}
  void SSLConnect() override { connected = true; }
  void SSLClose() override { closed = true; }
  void SSLData(std::string& sData) override {
    largest = std::max(largest, sData.size());
    if (takes()) {
      taken += std::exchange(sData, {});
      left.clear();
    } else {
      left = sData;
    }
  }
  // Everything delivered: what was taken, then what the last offer left in the channel.
  std::string Delivered() const { return taken + left; }
  std::function<bool()> takes;
  bool connected = false;
  bool closed = false;
  size_t largest = 0;
  std::string taken;
  std::string left;
};

// What nginx says of the connection a request to /connection came over.
struct ServerConnection {
  std::string number;
  int requests = 0;
  std::string resumed;  // "r" or "."
};

ServerConnection ConnectionOf(const std::string& body) {
  ServerConnection facts;
  std::istringstream(body) >> facts.number >> facts.requests >> facts.resumed;
  return facts;
}

class TlsReuseTest : public TlsTest {
 protected:
  // Other cases of this program may have left sessions and connections to the same servers.
  void SetUp() override {
    TlsTest::SetUp();
    platform::tls::TlsEngine::ForgetKeptSessions();
  }
  void TearDown() override { netcourier::ConnectionPool::ThisThread().Clear(); }

  ServerConnection Fetched(const std::string& host = "127.0.0.1") {
    EXPECT_TRUE(courier->getHTTP("https://" + host + "/connection", Port("good"))) << host;
    return ConnectionOf(courier->Body());
  }
};

TEST_F(TlsReuseTest, a_new_connection_resumes_the_session_of_the_same_server_checked_the_same_way) {
  const ServerConnection first = Fetched();
  const ServerConnection second = Fetched();
  EXPECT_NE(second.number, first.number);
  EXPECT_EQ(second.requests, 1);
  EXPECT_EQ(second.resumed, "r");
  // A session is kept per server name and per check: another name or other checks start afresh.
  EXPECT_EQ(Fetched("[::1]").resumed, ".");
  courier->CheckServer(false);
  EXPECT_EQ(Fetched().resumed, ".");
  EXPECT_EQ(Fetched().resumed, "r");
}

TEST_F(TlsReuseTest, a_kept_connection_carries_requests_until_the_server_ends_it_after_the_third) {
  courier->KeepAlive(true);
  std::vector<ServerConnection> seen;
  for (int i = 0; i < 5; ++i) seen.push_back(Fetched());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(seen[i].requests, i % 3 + 1) << i;
  EXPECT_EQ(seen[1].number, seen[0].number);
  EXPECT_EQ(seen[2].number, seen[0].number);
  EXPECT_NE(seen[3].number, seen[0].number);
  EXPECT_EQ(seen[4].number, seen[3].number);
  EXPECT_EQ(seen[3].resumed, "r");
}

class TlsChannelTest : public TlsTest {
 protected:
  // A channel connected to the good server with the listener, and the request sent.
  std::shared_ptr<netcourier::TlsChannel> Request(const std::shared_ptr<ChoosyTaker>& listener, std::string request) {
    auto channel = netcourier::TlsChannel::Create();
    channel->Advise(listener);
    channel->CAFile(kState["files"]["ca"]);
    channel->ConnectSSL("127.0.0.1", Port("good"));
    EXPECT_TRUE(PumpUntil([&] { return listener->connected; }, std::chrono::seconds(10)));
    EXPECT_TRUE(channel->SendSSL(request));
    return channel;
  }
};

// The channel holds at most 8 MiB that its listener has not taken, handing over up to
// 256 KiB at a time; beyond that it reads no more, and the network holds the server back.
constexpr size_t kUntakenBound = 8 << 20;
constexpr size_t kDelivery = 256 << 10;

TEST_F(TlsChannelTest, a_listener_that_takes_nothing_holds_the_channel_to_its_bound) {
  ASSERT_GT(kState.value("large_size", size_t{0}), 4 * kUntakenBound);
  const auto listener = std::make_shared<ChoosyTaker>([] { return false; });
  const auto channel = Request(listener, "GET /large.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(PumpUntil([&] { return listener->largest >= kUntakenBound; }, std::chrono::seconds(60)));
  // Long enough for a channel without the bound to read on by far more than a delivery.
  PumpFor(std::chrono::milliseconds(300));
  EXPECT_LE(listener->largest, kUntakenBound + kDelivery) << "closed: " << listener->closed;
  EXPECT_FALSE(listener->closed) << "the whole body was read although nothing was taken";
}

// Pipelined requests give a stream of several deliveries; a listener taking every other
// one still gets each byte once and in order.
TEST_F(TlsChannelTest, data_taken_now_and_then_arrive_whole_and_in_order) {
  std::ifstream file(kState["big_text"].get<std::string>());
  std::stringstream bigText;
  bigText << file.rdbuf();
  constexpr int kReplies = 20;
  std::string requests;
  for (int i = 1; i <= kReplies; ++i) {
    requests += "GET /big.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    requests += i == kReplies ? "Connection: close\r\n\r\n" : "\r\n";
  }
  bool take = false;
  const auto listener = std::make_shared<ChoosyTaker>([&take] { return take = !take; });
  const auto channel = Request(listener, requests);
  ASSERT_TRUE(PumpUntil([&] { return listener->closed; }, std::chrono::seconds(60)));
  EXPECT_GT(listener->largest, kDelivery / 2);
  const std::string delivered = listener->Delivered();
  size_t from = 0;
  for (int i = 0; i < kReplies; ++i) {
    const size_t at = delivered.find(bigText.str(), from);
    ASSERT_NE(at, std::string::npos) << "reply " << i;
    from = at + bigText.str().size();
  }
  EXPECT_EQ(delivered.find("HTTP/1.1", from), std::string::npos);
}

// A connection's events in order, and the data it delivered.
struct ConnectionRecorder : netcourier::ConnectionEvents {
  void OnOpened() override { events.push_back("opened"); }
  void OnDataArrived(std::string_view bytes) override { data += bytes; }
  void OnSendDone() override { events.push_back("sent"); }
  void OnClosed() override { events.push_back("closed"); }
  void OnFailed(int16_t, const std::string& description) override { events.push_back("failed " + description); }
  std::vector<std::string> events;
  std::string data;
};

// A send over TLS is done once the socket has sent its records, not when the channel took
// them: a sender that waits for it (a body going slice by slice) then holds one slice at a
// time, not the whole body in records waiting for the network.
TEST_F(TlsTest, a_secure_send_is_done_once_its_records_have_left) {
  auto channel = netcourier::TlsChannel::Create();
  channel->CAFile(kState["files"]["ca"]);
  const auto connection = netcourier::SecureConnection::Create(channel, netcourier::MessageFraming{});
  const auto recorder = std::make_shared<ConnectionRecorder>();
  connection->Advise(recorder);
  connection->Open("127.0.0.1", Port("good"));
  ASSERT_TRUE(PumpUntil([&] { return !recorder->events.empty(); }, std::chrono::seconds(10)));
  ASSERT_THAT(recorder->events, ElementsAre("opened"));
  EXPECT_TRUE(connection->Send("GET /index.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
  EXPECT_THAT(recorder->events, ElementsAre("opened")) << "done before the socket sent the records";
  ASSERT_TRUE(PumpUntil([&] { return recorder->events.size() >= 3; }, std::chrono::seconds(10)));
  EXPECT_THAT(recorder->events, ElementsAre("opened", "sent", "closed"));
  EXPECT_THAT(recorder->data, EndsWith(kIndex));
}

// A TLS server of OpenSSL's own over memory BIOs, with the fixture's certificate: the engine's
// peer record by record, with no network between them to decide how records are cut.
class MemoryServer {
 public:
  MemoryServer() {
    EXPECT_EQ(SSL_use_certificate_chain_file(ssl_.get(), std::string(kState["files"]["tls"]).c_str()), 1);
    EXPECT_EQ(SSL_use_PrivateKey_file(ssl_.get(), std::string(kState["files"]["tls_key"]).c_str(), SSL_FILETYPE_PEM),
              1);
    SSL_set_bio(ssl_.get(), fromClient_, toClient_);
    SSL_set_accept_state(ssl_.get());
  }
  // Takes the client's bytes and answers them.
  std::string Answer(const std::string& bytes) {
    BIO_write(fromClient_, bytes.data(), static_cast<int>(bytes.size()));
    SSL_do_handshake(ssl_.get());
    return Output();
  }
  // The data as records of at most 16 KiB each.
  std::string Records(const std::string& data) {
    size_t written = 0;
    EXPECT_EQ(SSL_write_ex(ssl_.get(), data.data(), data.size(), &written), 1);
    return Output();
  }

 private:
  std::string Output() {
    std::string bytes(BIO_ctrl_pending(toClient_), '\0');
    BIO_read(toClient_, bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
  }
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context_{SSL_CTX_new(TLS_server_method()), &SSL_CTX_free};
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl_{SSL_new(context_.get()), &SSL_free};
  BIO* fromClient_ = BIO_new(BIO_s_mem());
  BIO* toClient_ = BIO_new(BIO_s_mem());
};

// Whatever the network's cuts through the records, all the data that has arrived can be read
// at once: none waits inside the engine for bytes that will never come (the end of a reply).
TEST_F(TlsTest, the_engine_gives_up_all_data_that_arrived_however_the_records_were_cut) {
  std::string data(3 * 16384 + 100, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  const size_t cuts[] = {1, 5, 6, 100, 10000, 16405, 16406, 16407, 30000};
  for (const size_t cut : cuts) {
    MemoryServer server;
    platform::tls::TlsEngine engine("127.0.0.1", {kState["files"]["ca"], true});
    engine.Start();
    for (int round = 0; round < 4 && engine.Status() == platform::tls::TlsStatus::Handshaking; ++round) {
      engine.Receive(server.Answer(engine.TakeOutput()));
    }
    ASSERT_EQ(engine.Status(), platform::tls::TlsStatus::Ready) << engine.Failure();
    // The server's answer to the client's Finished (its session tickets), then the data.
    std::string records = server.Answer(engine.TakeOutput());
    records += server.Records(data);
    std::string read;
    for (size_t at = 0; at < records.size(); at += cut) {
      engine.Receive(std::string_view(records).substr(at, cut));
      engine.ReadPlaintext(read, 1 << 20);
    }
    EXPECT_EQ(read.size(), data.size()) << "cut every " << cut << " bytes";
    EXPECT_TRUE(read == data) << "cut every " << cut << " bytes";
  }
}

}  // namespace
}  // namespace testpeer
