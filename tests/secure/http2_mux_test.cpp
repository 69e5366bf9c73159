// Requests of many objects on one thread share HTTP/2 connections, against a real nginx
// (tls_nginx_fixture.py, an instance for this program alone): nginx's stub_status counts the
// connections it accepted, so each case knows how many the requests opened. The same nginx
// speaks HTTP/2 in cleartext on a port of its own, to clients that know it does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "netcourier/request/ConnectionPool.h"
#include "netcourier/request/RequestErrors.h"
#include "platform/loop_test_support.h"
#include "secure/ComparedReplies.h"
#include "secure/TlsNginxTest.h"

namespace testpeer {
namespace {

using testing::ElementsAre;
using testing::StartsWith;

// One object and what it heard.
struct Transfer {
  std::shared_ptr<netcourier::Netcourier> courier = netcourier::Netcourier::Create();
  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
  std::string path;

  bool Ended() const {
    return !host->events.empty() &&
           (host->events.back().starts_with("Completed ") || host->events.back().starts_with("Error "));
  }
};

class Http2MuxTest : public TlsTest {
 protected:
  void SetUp() override {
    TlsTest::SetUp();
    netcourier::ConnectionPool::ThisThread().Clear();
  }
  void TearDown() override { netcourier::ConnectionPool::ThisThread().Clear(); }

  std::string Url(const char* port, const std::string& path) const {
    return scheme + "://127.0.0.1:" + std::to_string(Port(port)) + path;
  }

  // nginx's count of the connections it accepted on all its ports, read in HTTP/1.1 over a
  // connection of its own (one more).
  int64_t Accepts() {
    const auto reader = netcourier::Netcourier::Create();
    reader->CAFile(kState["files"]["ca"]);
    reader->SetTimeouts(10, 10);
    EXPECT_TRUE(reader->getHTTP("https://127.0.0.1/status", Port("h2"))) << reader->ErrorMessage();
    std::smatch counts;
    const std::string body = reader->Body();
    if (!std::regex_search(body, counts, std::regex(R"(handled requests\s+(\d+))"))) {
      ADD_FAILURE() << "no stub_status: " << body;
      return -1;
    }
    return std::stoll(counts[1]);
  }

  // The connections opened since before was read, less the one that read it.
  int64_t OpenedSince(int64_t before) { return Accepts() - before - 1; }

  void Prepare(Transfer& t, std::string path, bool keepAlive = false) const {
    t.path = std::move(path);
    t.courier->Advise(t.host);
    t.courier->HttpVersion(httpVersion);
    t.courier->KeepAlive(keepAlive);
    t.courier->CAFile(kState["files"]["ca"]);
    t.courier->SetTimeouts(10, 30);
  }

  static bool AllEnded(const std::vector<Transfer>& transfers) {
    return std::all_of(transfers.begin(), transfers.end(), [](const Transfer& t) { return t.Ended(); });
  }

  // Every transfer started before any can end, a POST of the form when one is given; all have
  // ended when it returns.
  std::vector<Transfer> RunTogether(const char* port, const std::vector<std::string>& paths, bool keepAlive = false,
                                    const std::string& form = "") {
    std::vector<Transfer> transfers(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      Prepare(transfers[i], paths[i], keepAlive);
      transfers[i].courier->FetchURL(Url(port, paths[i]), Port(port), true, "", "", "", form);
    }
    EXPECT_TRUE(PumpUntil([&] { return AllEnded(transfers); }, std::chrono::seconds(60)));
    return transfers;
  }

  // The transfers' scheme and protocol: HTTP/2 offered over TLS, unless a case says otherwise.
  std::string scheme = "https";
  std::string httpVersion = "2";

  std::string Document(const std::string& path) const {
    if (path == "/form") return "posted\n";
    return path == "/index.txt" ? kIndex : FileText(kState["big_text"]);
  }

  // The transfer ended with its document whole, as its only completion.
  void ExpectDocument(const Transfer& t) {
    ASSERT_FALSE(t.host->events.empty()) << t.path;
    EXPECT_EQ(t.host->CountOf("Completed "), size_t{1}) << t.path;
    EXPECT_EQ(t.host->CountOf("Error "), size_t{0}) << t.host->events.back();
    EXPECT_TRUE(t.courier->Body() == Document(t.path)) << t.path << ": " << t.courier->Body().size() << " bytes";
    EXPECT_THAT(t.courier->Head(), StartsWith("HTTP/2 200\r\n")) << t.path;
  }

  // As many objects as documents, started together on the port: each gets its document, over one
  // connection that all but the one that opened it joined.
  void ExpectOneSharedConnection(const char* port, size_t count) {
    const int64_t before = Accepts();
    const std::vector<Transfer> transfers = RunTogether(port, Alternating(count));
    for (const Transfer& t : transfers) ExpectDocument(t);
    EXPECT_EQ(OpenedSince(before), 1);
    const auto reused = std::count_if(transfers.begin(), transfers.end(),
                                      [](const Transfer& t) { return t.courier->ConnectionReused(); });
    EXPECT_EQ(reused, static_cast<std::ptrdiff_t>(count) - 1);
  }

  static std::vector<std::string> Alternating(size_t count) {
    std::vector<std::string> paths;
    for (size_t i = 0; i < count; ++i) paths.push_back(i % 2 == 0 ? "/index.txt" : "/big.txt");
    return paths;
  }
};

TEST_F(Http2MuxTest, a_hundred_requests_started_together_share_one_connection) { ExpectOneSharedConnection("h2", 100); }

// nginx refuses a stream beyond its SETTINGS_MAX_CONCURRENT_STREAMS, and a refused POST is not
// sent again: each one answered shows it waited for its turn.
TEST_F(Http2MuxTest, requests_beyond_the_servers_concurrent_streams_wait_for_a_free_one) {
  const int64_t before = Accepts();
  const std::vector<Transfer> transfers =
      RunTogether("h2_limited", std::vector<std::string>(20, "/form"), false, "a=1&b=two+words");
  for (const Transfer& t : transfers) ExpectDocument(t);
  EXPECT_EQ(OpenedSince(before), 1);
}

// Abort raises nothing over either protocol; the other streams of the connection go on.
TEST_F(Http2MuxTest, abort_of_one_stream_leaves_the_others_running) {
  std::vector<std::string> paths(6, "/big.txt");
  paths[2] = "/large.bin";
  std::vector<Transfer> transfers(paths.size());
  Transfer& aborted = transfers[2];
  aborted.host->inside = [&](const std::string& event) {
    if (event.starts_with("Percent")) aborted.courier->Abort();
  };
  const int64_t before = Accepts();
  for (size_t i = 0; i < paths.size(); ++i) {
    Prepare(transfers[i], paths[i]);
    transfers[i].courier->FetchURL(Url("h2", paths[i]), Port("h2"));
  }
  const auto othersEnded = [&] {
    return std::all_of(transfers.begin(), transfers.end(), [&](auto& t) { return &t == &aborted || t.Ended(); });
  };
  ASSERT_TRUE(PumpUntil(othersEnded, std::chrono::seconds(30)));
  EXPECT_THAT(aborted.host->events, ElementsAre(StartsWith("Percent ")));
  EXPECT_FALSE(aborted.courier->isBusy());
  for (const Transfer& t : transfers) {
    if (&t != &aborted) ExpectDocument(t);
  }
  EXPECT_EQ(OpenedSince(before), 1);
}

// nginx resets the stream of /drop alone: only its request fails, once, and it is not sent again.
TEST_F(Http2MuxTest, a_stream_the_server_resets_fails_its_request_alone) {
  const int64_t before = Accepts();
  const std::vector<Transfer> transfers = RunTogether("h2", {"/big.txt", "/drop", "/big.txt", "/index.txt"});
  for (const size_t i : {0, 2, 3}) ExpectDocument(transfers[i]);
  EXPECT_THAT(transfers[1].host->events, ElementsAre(StartsWith("Error 99 The server reset the HTTP/2 stream: ")));
  EXPECT_EQ(OpenedSince(before), 1);
}

// nginx sends GOAWAY after the third request of a connection and takes no stream above it: the
// GETs it refused go again, once, over the next connection; those it refuses there too fail.
TEST_F(Http2MuxTest, gets_a_server_refused_after_its_goaway_go_again_once_on_a_new_connection) {
  struct Case {
    size_t gets, completed;
  };
  for (const Case c : {Case{6, 6}, Case{10, 6}}) {
    SCOPED_TRACE(std::to_string(c.gets) + " GETs");
    const int64_t before = Accepts();
    const std::vector<Transfer> transfers = RunTogether("h2_goaway", std::vector<std::string>(c.gets, "/index.txt"));
    size_t completed = 0;
    for (const Transfer& t : transfers) {
      if (t.host->CountOf("Completed ") == 1) {
        ExpectDocument(t);
        ++completed;
      } else {
        EXPECT_THAT(t.host->events, ElementsAre("Error 99 " + std::string(netcourier::kHttp2Refused) + " []"));
      }
    }
    EXPECT_EQ(completed, c.completed);
    EXPECT_EQ(OpenedSince(before), 2) << "three streams a connection";
  }
}

// The POST goes as the fourth stream: refused, it is not sent again, and only it fails.
TEST_F(Http2MuxTest, a_post_a_server_refused_after_its_goaway_fails_alone) {
  std::vector<Transfer> transfers(4);
  for (size_t i = 0; i < 3; ++i) {
    Prepare(transfers[i], "/index.txt");
    transfers[i].courier->FetchURL(Url("h2_goaway", "/index.txt"), Port("h2_goaway"));
  }
  Prepare(transfers[3], "/form");
  netcourier::HttpRequest post;
  post.method = "POST";
  post.URL = Url("h2_goaway", "/form");
  post.port = Port("h2_goaway");
  post.body = "a=1";
  transfers[3].courier->FetchRequest(post);
  ASSERT_TRUE(PumpUntil([&] { return AllEnded(transfers); }, std::chrono::seconds(30)));
  for (size_t i = 0; i < 3; ++i) ExpectDocument(transfers[i]);
  EXPECT_THAT(transfers[3].host->events,
              ElementsAre("Error 99 " + std::string(netcourier::kRefusedNotRetried) + " []"));
}

// A session whose last request had KeepAlive waits in the pool for the next one; without, it
// closes with its last stream.
TEST_F(Http2MuxTest, an_emptied_session_stays_for_the_next_request_only_with_keep_alive) {
  for (const bool keepAlive : {true, false}) {
    netcourier::ConnectionPool& pool = netcourier::ConnectionPool::ThisThread();
    pool.Clear();
    const int64_t before = Accepts();
    for (int round = 0; round < 2; ++round) {
      const std::vector<Transfer> transfers = RunTogether("h2", {"/index.txt"}, keepAlive);
      ExpectDocument(transfers[0]);
      EXPECT_EQ(transfers[0].courier->ConnectionReused(), keepAlive && round == 1) << keepAlive;
      EXPECT_EQ(pool.SharedCount(), keepAlive ? size_t{1} : size_t{0}) << keepAlive;
    }
    EXPECT_EQ(OpenedSince(before), keepAlive ? 1 : 2) << keepAlive;
  }
}

// A server without HTTP/2: the request that opened the connection goes on over it, the others
// that waited for its ALPN open their own, all in HTTP/1.1.
TEST_F(Http2MuxTest, requests_waiting_on_a_server_that_answers_http1_1_open_their_own_connections) {
  const int64_t before = Accepts();
  const std::vector<Transfer> transfers = RunTogether("good", std::vector<std::string>(5, "/index.txt"));
  for (const Transfer& t : transfers) {
    EXPECT_THAT(t.host->events, ElementsAre("Completed 1 0 " + kIndex + " []")) << t.path;
    EXPECT_THAT(t.courier->Head(), StartsWith("HTTP/1.1 200 OK\r\n"));
  }
  EXPECT_EQ(OpenedSince(before), 5);
}

// HTTP/2 in cleartext to nginx's h2c port, a server known to speak it: the connection preface
// goes first, with no TLS and no Upgrade.
class Http2CleartextTest : public Http2MuxTest {
 protected:
  Http2CleartextTest() {
    scheme = "http";
    httpVersion = "2-prior-knowledge";
  }

  // The request's events and its body, from the file a binary one was saved to.
  std::pair<std::vector<std::string>, std::string> Fetched(const netcourier::HttpRequest& request) {
    host->events.clear();
    EXPECT_TRUE(courier->RequestHTTP(request)) << request.URL << " " << courier->ErrorMessage();
    EXPECT_THAT(courier->Head(), StartsWith("HTTP/2 200\r\n")) << request.URL;
    if (!courier->isBinary()) return {WithoutProgress(host->events, 60), courier->Body()};
    const std::string saved = courier->SavedFileName();
    const std::string body = FileText(saved);
    std::filesystem::remove(saved);
    return {WithoutProgress(host->events, 60), body};
  }
};

TEST_F(Http2CleartextTest, a_request_in_cleartext_gets_the_reply_it_gets_over_tls) {
  const std::string formLog = kState["prefix"].get<std::string>() + "/form.log";
  const struct {
    std::string method;
    std::string path;
    std::string body;
  } cases[] = {{"GET", "/index.txt", ""},
               {"GET", "/bytes.bin", ""},
               {"GET", "/protocol", ""},
               {"HEAD", "/big.txt", ""},
               {"POST", "/form", "words=two+words&over="}};
  for (const auto& c : cases) {
    std::map<std::string, std::pair<std::vector<std::string>, std::string>> replies;
    std::map<std::string, std::string> lengths;
    for (const auto& [tls, version] : {std::pair{"https", "2"}, std::pair{"http", "2-prior-knowledge"}}) {
      scheme = tls;
      courier->HttpVersion(version);
      netcourier::HttpRequest request;
      request.method = c.method;
      request.URL = Url(scheme == "https" ? "h2" : "h2c", c.path);
      request.port = Port(scheme == "https" ? "h2" : "h2c");
      if (!c.body.empty()) request.body = c.body + scheme;
      replies[scheme] = Fetched(request);
      lengths[scheme] = courier->ReplyField("Content-Length");
      if (c.method == "POST") {
        EXPECT_TRUE(PumpUntil([&] { return FileText(formLog).ends_with(request.body + "\n"); })) << FileText(formLog);
      }
    }
    const std::string what = c.method + " " + c.path;
    EXPECT_THAT(replies["http"].first, ElementsAre(StartsWith("Completed 1 "))) << what;
    EXPECT_EQ(replies["http"].first, replies["https"].first) << what;
    EXPECT_TRUE(replies["http"].second == replies["https"].second) << what;
    EXPECT_EQ(replies["http"].second.empty(), c.method == "HEAD") << what;
    EXPECT_EQ(lengths["http"], lengths["https"]) << what;
  }
  EXPECT_EQ(courier->Body(), "posted\n");
}

TEST_F(Http2CleartextTest, objects_started_together_share_one_connection) { ExpectOneSharedConnection("h2c", 40); }

// nginx answers the preface on its HTTP/1.1 port with "400 Bad Request" and closes: every request
// that waited for the connection fails, once, with what went wrong, and none is sent again.
TEST_F(Http2CleartextTest, a_server_that_speaks_only_http1_1_fails_each_request_once) {
  const int64_t before = Accepts();
  const std::vector<Transfer> transfers = RunTogether("sink", std::vector<std::string>(3, "/index.txt"));
  for (const Transfer& t : transfers) {
    EXPECT_THAT(t.host->events, ElementsAre("Error 99 " + std::string(netcourier::kHttp2NotSpoken) + " []"));
  }
  EXPECT_EQ(OpenedSince(before), 1);
  EXPECT_EQ(netcourier::ConnectionPool::ThisThread().SharedCount(), size_t{0});
}

}  // namespace
}  // namespace testpeer
