// The request text as an HTTP/2 stream carries it: pseudo-header fields from the request
// line and Host, lower-case names, the HTTP/1.1 connection's own fields gone, the body's framing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "netcourier/request/Http2Request.h"

namespace {

using netcourier::Http2BodyFraming;
using netcourier::Http2RequestOf;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Host becomes :authority and leaves, as do Connection, Keep-Alive, Proxy-Connection, Upgrade and
// Transfer-Encoding. TE stays only as "trailers". An absolute target is split into authority and
// path, with "/" when it has no path. Content-Length gives Length framing with its number, except
// 0, which gives None. Chunked gives length 0. The scheme is https in every case here.
TEST(Http2RequestTest, request_heads_become_pseudo_fields_and_lower_case_fields) {
  const struct {
    std::string head;
    Fields fields;
    Http2BodyFraming framing;
    int64_t length;
  } cases[] = {
      {"GET /index.txt HTTP/1.1\r\nHost: 127.0.0.1:8443\r\nUser-Agent: Courier/1\r\nConnection: close",
       {{":method", "GET"},
        {":scheme", "https"},
        {":authority", "127.0.0.1:8443"},
        {":path", "/index.txt"},
        {"user-agent", "Courier/1"}},
       Http2BodyFraming::None,
       0},
      // The classic form post: HTTP/1.0, an absolute target, the connection's fields.
      {"POST https://h.example:81/p?q=1 HTTP/1.0\r\nHost: h.example:81\r\nContent-Length: 7\r\nKeep-Alive: 300\r\n"
       "Proxy-Connection: keep-alive\r\nUpgrade: h2c",
       {{":method", "POST"},
        {":scheme", "https"},
        {":authority", "h.example:81"},
        {":path", "/p?q=1"},
        {"content-length", "7"}},
       Http2BodyFraming::Length,
       7},
      {"PUT /up HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\nExpect: 100-continue\r\nTE: gzip",
       {{":method", "PUT"}, {":scheme", "https"}, {":authority", "h"}, {":path", "/up"}, {"expect", "100-continue"}},
       Http2BodyFraming::Chunked,
       0},
      {"DELETE https://h HTTP/1.1\r\nTE: trailers\r\nContent-Length: 0\r\nX-Empty:",
       {{":method", "DELETE"},
        {":scheme", "https"},
        {":authority", "h"},
        {":path", "/"},
        {"te", "trailers"},
        {"content-length", "0"},
        {"x-empty", ""}},
       Http2BodyFraming::None,
       0},
  };
  for (const auto& c : cases) {
    const auto request = Http2RequestOf(c.head);
    ASSERT_TRUE(request) << c.head;
    EXPECT_EQ(request->fields, c.fields) << c.head;
    EXPECT_EQ(request->framing, c.framing) << c.head;
    EXPECT_EQ(request->bodyLength, c.length) << c.head;
  }
}

TEST(Http2RequestTest, a_head_that_cannot_be_read_is_refused) {
  // Refused: a request line without a target, an empty method, an empty target between two blanks,
  // a Content-Length that is not a plain non-negative number, and a field line without a colon.
  for (const char* head : {"GET", " /path HTTP/1.1", "GET  HTTP/1.1", "POST / HTTP/1.1\r\nContent-Length: 7x",
                           "POST / HTTP/1.1\r\nContent-Length: -1", "GET / HTTP/1.1\r\nno colon here"}) {
    EXPECT_FALSE(Http2RequestOf(head).has_value()) << head;
  }
}

}  // namespace
