// HTTP/2 over TLS against a real nginx (tls_nginx_fixture.py): offered by ALPN with
// HttpVersion "2", a request goes as one stream and raises what it raises over HTTP/1.1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "netcourier/request/ConnectionPool.h"
#include "netcourier/secure/TlsChannel.h"
#include "platform/loop_test_support.h"
#include "secure/ComparedReplies.h"
#include "secure/TlsNginxTest.h"

namespace testpeer {
namespace {

using testing::Each;
using testing::ElementsAre;
using testing::EndsWith;
using testing::StartsWith;

// Every test runs on the fixture's courier and host, with HTTP/2 offered by default; each reply
// file saved along the way is listed and removed at teardown.
class Http2Test : public TlsTest {
 protected:
  void SetUp() override {
    TlsTest::SetUp();
    // Tests that compare protocols set the version again per request; this one holds for the rest.
    courier->HttpVersion("2");
  }
  void TearDown() override {
    for (const std::string& saved : savedFiles) std::filesystem::remove(saved);
  }
  // The URL carries no port, which goes to getHTTP apart, so a followed redirect's effective URL
  // shows the port explicitly.
  std::string Url(const std::string& path) const { return "https://127.0.0.1" + path; }
  // The request's events, and its reply's file to remove afterwards.
  std::vector<std::string> Fetched(const std::string& path, const char* port = "h2") {
    // Clearing first makes the returned list hold only this request's events.
    host->events.clear();
    EXPECT_TRUE(courier->getHTTP(Url(path), Port(port))) << path;
    // An empty SavedFileName means the reply stayed in memory; only a non-empty one is recorded
    // for removal.
    if (!courier->SavedFileName().empty()) savedFiles.push_back(courier->SavedFileName());
    return host->events;
  }

  std::vector<std::string> savedFiles;
};

// A completion is cut to its start: the bodies are compared whole apart.
std::vector<std::string> ComparedEvents(const std::vector<std::string>& events) { return WithoutProgress(events, 60); }

TEST_F(Http2Test, a_reply_over_http2_raises_the_events_it_raises_over_http1_1) {
  // Each path is fetched in HTTP/1.1 then HTTP/2 on the same courier, keyed by version; "/old"
  // adds a redirect to the comparison.
  for (const std::string path : {"/index.txt", "/big.txt", "/bytes.bin", "/old"}) {
    std::map<std::string, std::vector<std::string>> events;
    std::map<std::string, std::string> bodies;
    for (const std::string version : {"1.1", "2"}) {
      courier->HttpVersion(version);
      events[version] = ComparedEvents(Fetched(path));
      // A binary reply is compared by its saved file's contents, a text one by Body.
      bodies[version] = courier->isBinary() ? FileText(courier->SavedFileName()) : courier->Body();
      EXPECT_THAT(courier->Head(), StartsWith(version == "2" ? "HTTP/2 200\r\n" : "HTTP/1.1 200 OK\r\n")) << path;
    }
    // After WithoutProgress exactly one event, the completion, remains over HTTP/2, and it must
    // equal the HTTP/1.1 list.
    EXPECT_THAT(events["2"], ElementsAre(StartsWith("Completed 1 "))) << path;
    EXPECT_EQ(events["2"], events["1.1"]) << path;
    EXPECT_TRUE(bodies["2"] == bodies["1.1"]) << path;
    EXPECT_FALSE(bodies["2"].empty()) << path;
  }
}

TEST_F(Http2Test, the_head_lists_the_fields_one_per_line_as_received) {
  // "/protocol" answers with the protocol nginx saw, so its body "HTTP/2.0" shows the request
  // really went as HTTP/2.
  EXPECT_THAT(ComparedEvents(Fetched("/protocol")), ElementsAre("Completed 1 0 HTTP/2.0 []"));
  EXPECT_EQ(courier->StatusCode(), 200);
  // An HTTP/2 status carries no reason phrase, so the reason is empty and the head's first line is
  // just "HTTP/2 200".
  EXPECT_EQ(courier->StatusReason(), "");
  EXPECT_THAT(courier->Head(), StartsWith("HTTP/2 200\r\nserver: nginx"));
  // Fields keep the lowercase names they arrived with, and the head ends without a trailing CRLF.
  EXPECT_THAT(courier->Head(), EndsWith("\r\ncontent-type: text/plain\r\ncontent-length: 8"));
  // Asked for as "Content-Length", the lowercase field is still found.
  EXPECT_EQ(courier->ReplyField("Content-Length"), "8");
}

TEST_F(Http2Test, a_binary_reply_is_saved_to_its_file_whole) {
  // For a binary reply the completion carries no body text; the bytes are checked from the saved
  // file instead.
  EXPECT_THAT(Fetched("/bytes.bin"), testing::Contains("Completed 1 1  []"));
  EXPECT_EQ(FileText(courier->SavedFileName()), FileText(kState["bytes_bin"]));
}

TEST_F(Http2Test, a_redirect_is_followed_over_the_same_protocol) {
  EXPECT_THAT(ComparedEvents(Fetched("/old")), ElementsAre("Completed 1 0 " + kIndex + " []"));
  EXPECT_EQ(courier->RedirectsFollowed(), 1);
  EXPECT_THAT(courier->Head(), StartsWith("HTTP/2 200\r\n"));
  // The effective URL is the redirect's target, written with the port that Url alone leaves out.
  EXPECT_EQ(courier->EffectiveURL(), Url(":" + std::to_string(Port("h2")) + "/index.txt"));
}

TEST_F(Http2Test, a_server_without_http2_is_asked_in_http1_1) {
  // The "good" port agrees only http/1.1 by ALPN, so the same request falls back and completes the
  // same way.
  EXPECT_THAT(ComparedEvents(Fetched("/index.txt", "good")), ElementsAre("Completed 1 0 " + kIndex + " []"));
  EXPECT_THAT(courier->Head(), StartsWith("HTTP/1.1 200 OK\r\n"));
}

TEST_F(Http2Test, with_keep_alive_only_the_http1_1_answer_leaves_its_connection_idle_in_the_pool) {
  netcourier::ConnectionPool& pool = netcourier::ConnectionPool::ThisThread();
  pool.Clear();
  courier->KeepAlive(true);
  for (int round = 0; round < 2; ++round) {
    EXPECT_THAT(ComparedEvents(Fetched("/index.txt")), ElementsAre("Completed 1 0 " + kIndex + " []"));
    EXPECT_THAT(courier->Head(), StartsWith("HTTP/2 200\r\n"));
    // Round 0 sees 0, since the HTTP/2 session is not counted as idle; round 1 sees 1, the
    // HTTP/1.1 connection to "good" left idle by round 0.
    EXPECT_EQ(pool.IdleCount(), static_cast<size_t>(round)) << "only the HTTP/1.1 one of the last round";
    EXPECT_THAT(ComparedEvents(Fetched("/index.txt", "good")), ElementsAre("Completed 1 0 " + kIndex + " []"));
    // In round 1 the HTTP/1.1 request reuses the idle connection and returns it, so the count
    // stays 1.
    EXPECT_EQ(pool.IdleCount(), size_t{1}) << "round " << round;
  }
  // Cleared so the idle HTTP/1.1 connection does not carry into later tests.
  pool.Clear();
}

// Returns the file's final line, or an empty string when the file is missing or empty.
std::string LastLineOf(const std::string& path) {
  std::ifstream log(path);
  std::string line;
  for (std::string next; std::getline(log, next);) line = next;
  return line;
}

TEST_F(Http2Test, a_form_body_goes_as_data) {
  const std::string formLog = kState["prefix"].get<std::string>() + "/form.log";
  host->events.clear();
  EXPECT_TRUE(courier->getHTTP(Url("/form"), Port("h2"), true, "", "", "", "a=1&b=two+words"));
  EXPECT_THAT(host->events, ElementsAre("Completed 1 0 posted\n []"));
  // The log line may land after the reply, so it is polled until the form body is its last line.
  ASSERT_TRUE(PumpUntil([&] { return LastLineOf(formLog) == "a=1&b=two+words"; })) << LastLineOf(formLog);
}

// Over 1 MiB the body takes many windows of flow control; it goes at once, without asking
// for 100-continue as it does over HTTP/1.1 (which nginx never answers over HTTP/2).
TEST_F(Http2Test, a_body_is_stored_by_put_and_read_back_whole) {
  const std::string uploadLog = kState["prefix"].get<std::string>() + "/upload.log";
  const struct {
    std::string name;
    std::string body;
  } cases[] = {{"small.txt", "a small body\n"}, {"large.txt", std::string(3 << 20, 'x') + "end\n"}};
  for (const auto& c : cases) {
    netcourier::HttpRequest put;
    put.method = "PUT";
    put.URL = Url("/upload/" + c.name);
    put.port = Port("h2");
    put.body = c.body;
    host->events.clear();
    EXPECT_TRUE(courier->RequestHTTP(put)) << c.name << " " << courier->ErrorMessage();
    EXPECT_THAT(courier->StatusCode(), testing::AnyOf(201, 204)) << c.name;  // made, or replaced on a rerun
    std::error_code ignored;
    std::filesystem::remove(courier->SavedFileName(), ignored);   // the empty body of a 201 was stored
    const std::string logged = "PUT /upload/" + c.name + " [-]";  // no Expect field
    EXPECT_TRUE(PumpUntil([&] { return LastLineOf(uploadLog) == logged; })) << LastLineOf(uploadLog);
    // Read back with a GET; Fetched records any file the reply was saved to.
    Fetched("/upload/" + c.name);
    EXPECT_EQ(courier->Body().size(), c.body.size()) << c.name;
    EXPECT_TRUE(courier->Body() == c.body) << c.name;
  }
}

TEST_F(Http2Test, abort_mid_body_ends_the_request_and_the_next_one_runs) {
  // Aborting inside the first progress event ends the request before any further event can be
  // recorded.
  host->inside = [&](const std::string& event) {
    if (event.starts_with("Percent")) courier->Abort();
  };
  courier->FetchURL(Url("/large.bin"), Port("h2"));
  // Only one event is awaited, since the abort happens while it is raised.
  ASSERT_TRUE(PumpUntil([&] { return !host->events.empty(); }, std::chrono::seconds(10)));
  // The courier is idle at once after Abort, so a next request can start on it.
  EXPECT_FALSE(courier->isBusy());
  EXPECT_THAT(host->events, ElementsAre(StartsWith("Percent ")));
  host->inside = nullptr;
  host->events.clear();
  // Nothing more of the aborted stream arrives while the next request runs; its own progress
  // depends on whether the body came with the head or after it.
  EXPECT_TRUE(courier->getHTTP(Url("/index.txt"), Port("h2")));
  ASSERT_FALSE(host->events.empty());
  EXPECT_EQ(host->events.back(), "Completed 1 0 " + kIndex + " []");
  // With the completion removed, zero or more progress events of this request remain.
  host->events.pop_back();
  EXPECT_THAT(host->events, Each(StartsWith("Percent ")));
  EXPECT_THAT(courier->Head(), StartsWith("HTTP/2 200\r\n"));
}

// The channel offers what it is told and reports what the server chose.
TEST(Http2AlpnTest, the_tls_channel_reports_the_protocol_the_server_chose) {
  // Records the end of the handshake, so the loop can be pumped until ALPN has been settled.
  struct Connected : netcourier::clsSSLEvents {
    void SSLConnect() override { connected = true; }
    bool connected = false;
  };
  const std::vector<std::string> offer = {"h2", "http/1.1"};
  const struct {
    const char* port;
    std::vector<std::string> offered;
    std::string agreed;
  } cases[] = {{"h2", offer, "h2"}, {"good", offer, "http/1.1"}, {"h2", {}, ""}};
  for (const auto& c : cases) {
    auto listener = std::make_shared<Connected>();
    auto channel = netcourier::TlsChannel::Create();
    channel->Advise(listener);
    channel->CAFile(kState["files"]["ca"]);
    channel->OfferProtocols(c.offered);
    channel->ConnectSSL("127.0.0.1", kState["ports"][c.port]);
    ASSERT_TRUE(PumpUntil([&] { return listener->connected; }, std::chrono::seconds(10))) << c.port;
    EXPECT_EQ(channel->AgreedProtocol(), c.agreed) << c.port;
    // Each channel is closed before the next case opens its own.
    channel->CloseSSL();
  }
}

}  // namespace
}  // namespace testpeer
