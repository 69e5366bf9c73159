// Secure requests over TLS against a real nginx with a test CA and certificates the
// fixture made (tls_nginx_fixture.py): the reply is read exactly as a plain one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "netcourier/secure/TlsChannel.h"
#include "request/PeerFixture.h"
#include "secure/SecureServers.h"
#include "support/SecretForms.h"
#include "util/component_log.h"

namespace testpeer {
namespace {

using testing::ElementsAre;
using testing::StartsWith;

const json kState = securetest::ReadState(TLS_STATE);

class TlsTest : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    ASSERT_TRUE(kState.contains("ports")) << "the TLS nginx is not running";
    courier->CAFile(kState["files"]["ca"]);
    // The handshake has the connect time-out: room for a slow first one (a busy machine,
    // valgrind's memcheck), which these cases are not about.
    courier->SetTimeouts(10, 10);
  }
  int Port(const char* name) const { return kState["ports"][name]; }
  const std::string kIndex = kState.value("index_text", "");
};

TEST_F(TlsTest, a_checked_server_answers_and_the_reply_is_read_as_a_plain_one) {
  EXPECT_EQ(courier->SecureProtocol(), "TLS");
  EXPECT_TRUE(courier->getHTTP("https://127.0.0.1/index.txt", Port("good")));
  EXPECT_THAT(host->events, ElementsAre("Completed 1 0 " + kIndex + " []"));
  EXPECT_THAT(courier->Head(), StartsWith("HTTP/1.1 200 OK\r\n"));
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
  EXPECT_THAT(host->events,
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

TEST_F(TlsTest, a_redirect_within_https_is_followed) {
  EXPECT_TRUE(courier->getHTTP("https://127.0.0.1/old", Port("good")));
  EXPECT_EQ(courier->Body(), kIndex);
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

}  // namespace
}  // namespace testpeer
