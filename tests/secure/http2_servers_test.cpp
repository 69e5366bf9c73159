// The same requests over HTTP/2 to two real servers, the TLS nginx (tls_nginx_fixture.py) and
// nghttpd (nghttpd_fixture.py), which serve the same documents: the same events and bodies, over
// TLS and in cleartext.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "secure/ComparedReplies.h"
#include "secure/TlsNginxTest.h"

namespace testpeer {
namespace {

using testing::StartsWith;

const json kNghttpd = securetest::ReadState(NGHTTPD_STATE);

struct Server {
  std::string name;
  int port;
  std::string ca;
  std::string scheme = "https";
};

// What each server is asked: the method, the path and the Content-Length of its reply.
struct Case {
  std::string method;
  std::string path;
  std::string length;
};
const Case kCases[] = {{"GET", "/index.txt", "16"}, {"GET", "/bytes.bin", "102400"}, {"HEAD", "/index.txt", "16"}};

class Http2ServersTest : public TlsTest {
 protected:
  void SetUp() override {
    TlsTest::SetUp();
    ASSERT_TRUE(kNghttpd.contains("port")) << "nghttpd is not running";
    courier->HttpVersion("2");
  }
  void TearDown() override {
    for (const std::string& saved : savedFiles) std::filesystem::remove(saved);
  }

  // The request's events and its body, from the file a binary one was saved to.
  std::pair<std::vector<std::string>, std::string> Fetched(const Server& server, const std::string& method,
                                                           const std::string& path) {
    netcourier::HttpRequest request;
    request.method = method;
    request.URL = server.scheme + "://127.0.0.1" + path;
    request.port = server.port;
    courier->CAFile(server.ca);
    host->events.clear();
    EXPECT_TRUE(courier->RequestHTTP(request)) << server.name << " " << courier->ErrorMessage();
    EXPECT_THAT(courier->Head(), StartsWith("HTTP/2 200\r\n")) << server.name;
    if (!courier->isBinary()) return {WithoutProgress(host->events, 60), courier->Body()};
    savedFiles.push_back(courier->SavedFileName());
    return {WithoutProgress(host->events, 60), FileText(courier->SavedFileName())};
  }

  // Every case asked of both servers gives the same events and bodies.
  void ExpectTheSameReplies(const Server (&servers)[2]) {
    for (const Case& c : kCases) {
      std::map<std::string, std::pair<std::vector<std::string>, std::string>> replies;
      for (const Server& server : servers) {
        replies[server.name] = Fetched(server, c.method, c.path);
        EXPECT_EQ(courier->ReplyField("Content-Length"), c.length) << server.name << " " << c.path;
      }
      const std::string what = c.method + " " + c.path;
      EXPECT_THAT(replies["nginx"].first, testing::ElementsAre(StartsWith("Completed 1 "))) << what;
      EXPECT_EQ(replies["nghttpd"].first, replies["nginx"].first) << what;
      EXPECT_TRUE(replies["nghttpd"].second == replies["nginx"].second) << what;
      EXPECT_EQ(replies["nginx"].second.empty(), c.method == "HEAD") << what;
    }
  }

  std::vector<std::string> savedFiles;
};

TEST_F(Http2ServersTest, nghttpd_gives_the_events_and_bodies_nginx_gives) {
  ExpectTheSameReplies(
      {{"nginx", Port("h2"), kState["files"]["ca"]}, {"nghttpd", kNghttpd["port"], kNghttpd["files"]["ca"]}});
}

// Both in cleartext, to clients that know they speak HTTP/2.
TEST_F(Http2ServersTest, nghttpd_in_cleartext_gives_what_nginx_gives_in_cleartext) {
  courier->HttpVersion("2-prior-knowledge");
  ExpectTheSameReplies({{"nginx", Port("h2c"), "", "http"}, {"nghttpd", kNghttpd["cleartext_port"], "", "http"}});
}

}  // namespace
}  // namespace testpeer
