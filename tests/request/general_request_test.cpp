// Requests of any method: the head byte for byte with the host's fields, bodies from text,
// files and pipes, 100-continue, interim replies, bodiless replies, and what each redirect
// does to the method and the body.
#include <unistd.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "request/PeerFixture.h"

namespace testpeer {
namespace {

using namespace std::chrono_literals;
using netcourier::HttpRequest;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// A 200 reply whose four-byte body is the "done" that the host's "Completed 1 0 done []" events
// echo below.
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\ndone";

// Sets only the method, URL and port, so each test adds just the fields, body or limits it checks.
HttpRequest To(const ScriptedPeer& peer, std::string method, std::string path) {
  HttpRequest request;
  request.method = std::move(method);
  request.URL = peer.Url(path);
  request.port = peer.Port();
  return request;
}

// A file of the test's own that goes when the test ends.
struct BodyFile {
  // The temporary stream is closed at the end of this statement, so the file holds every byte
  // before the constructor returns. The path member is already initialized when the body runs.
  explicit BodyFile(const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  ~BodyFile() { std::filesystem::remove(path); }
  // The file sits in the system's temporary directory, named by the process id. Each test below
  // holds at most one BodyFile at a time.
  std::string path = std::filesystem::temp_directory_path() / ("nc-body-" + std::to_string(getpid()));
};

// A pipe holding the bytes and then its end, named as a file: a stream of unknown length.
struct BodyPipe {
  explicit BodyPipe(const std::string& bytes) {
    int ends[2];
    // The whole write happens before anything reads, so the bytes must fit the pipe's buffer or
    // the write would block; the tests pass only a few bytes.
    EXPECT_EQ(pipe(ends), 0);
    readEnd = ends[0];
    EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Closing the write end lets the reader see end-of-file right after the bytes.
    close(ends[1]);
    // /dev/fd/N lets the courier open the read end by path as if it were a file.
    path = "/dev/fd/" + std::to_string(readEnd);
  }
  ~BodyPipe() { close(readEnd); }
  int readEnd = -1;
  std::string path;
};

// The caller's fields are merged into the host's head in place. "user-agent: probe/2" takes the
// place of the host's User-Agent line, keeping its own spelling, and the empty "Accept:" removes
// the Accept line. "X-Empty;" is sent as "X-Empty:", a bare LF separates fields like CRLF, and the
// blank line is skipped. The caller's other fields follow Content-Length, and both X-Trace lines
// go in their given order.
TEST_F(RequestTest, head_carries_the_method_the_body_and_the_hosts_fields_in_place) {
  ScriptedPeer peer(Script({json::array({ReadHead(), Read(5), Send(kOk), Close()})}));
  HttpRequest request = To(peer, "PUT", "/up");
  request.fields = "X-Trace: 1\r\nuser-agent: probe/2\nAccept:\nX-Empty;\n\nX-Trace: 2";
  request.body = "hello";
  EXPECT_TRUE(courier->RequestHTTP(request));
  // The events are already recorded when RequestHTTP returns, so they are checked before the peer
  // is polled.
  EXPECT_THAT(host->events, ElementsAre("Completed 1 0 done []"));
  // The peer's record of the connection is read only once the peer has logged it.
  ASSERT_TRUE(PumpUntil([&] { return peer.Connections().size() == 1; }));
  EXPECT_EQ(peer.Received(0),
            "PUT /up HTTP/1.1\r\nHost: 127.0.0.1\r\nuser-agent: probe/2\r\nConnection: close\r\n"
            "Content-Length: 5\r\nX-Trace: 1\r\nX-Empty:\r\nX-Trace: 2\r\n\r\nhello");
}

TEST_F(RequestTest, methods_that_send_a_body_say_so_even_when_it_is_empty) {
  const std::pair<std::string, bool> cases[] = {{"POST", true}, {"PATCH", true}, {"DELETE", false}, {"HEAD", false}};
  // POST and PATCH announce an empty body with "Content-Length: 0"; DELETE and HEAD send no such
  // line.
  for (const auto& [method, withLength] : cases) {
    ScriptedPeer peer(Script({json::array({ReadHead(), Send(kOk), Close()})}));
    // The return value is not checked; only what reached the peer is compared.
    courier->RequestHTTP(To(peer, method, "/r"));
    ASSERT_TRUE(PumpUntil([&] { return peer.Connections().size() == 1; }));
    EXPECT_TRUE(peer.Received(0).starts_with(method + " /r HTTP/1.1\r\n")) << peer.Received(0);
    EXPECT_EQ(peer.Received(0).find("Content-Length: 0\r\n") != std::string::npos, withLength) << method;
  }
}

// Each case is refused by RequestHTTP itself, with error 99 as the host's only event.
TEST_F(RequestTest, what_cannot_be_sent_fails_before_anything_is_sent) {
  struct Case {
    std::string method, fields, error;
  };
  const Case cases[] = {
      {"GE T", "", "Not a method: GE T"},
      {"GET", "Bad Name: x", "Not a header field: Bad Name: x"},
      {"GET", "X-A: 1\nNoColon", "Not a header field: NoColon"},
      {"GET", "X-A: one\rtwo", "CR or NUL in the value of the header field X-A"},
      {"GET", std::string("X-A: one\0two", 12), "CR or NUL in the value of the header field X-A"},
      {"POST", "Content-Length: 3", "Content-Length follows the body and cannot be set"},
      {"POST", "transfer-encoding: chunked", "transfer-encoding follows the body and cannot be set"},
  };
  // No peer is started here, so the refusal is the only outcome the test accepts.
  const int unused = UnusedPort();
  for (const Case& c : cases) {
    // Clearing first lets ElementsAre see only this case's event.
    host->events.clear();
    HttpRequest request;
    request.method = c.method;
    request.URL = "http://127.0.0.1/";
    request.port = unused;
    request.fields = c.fields;
    // A name with a blank and a line without a colon are refused. Only the bad line is quoted,
    // even after a good one. The NUL case is built with length 12 so the NUL stays in the string.
    // Content-Length and Transfer-Encoding are named in the error as the caller spelled them.
    EXPECT_FALSE(courier->RequestHTTP(request));
    EXPECT_THAT(host->events, ElementsAre("Error 99 " + c.error + " []")) << c.fields;
  }
  HttpRequest missing;
  missing.method = "PUT";
  missing.URL = "http://127.0.0.1/";
  missing.port = unused;
  missing.bodyFile = "/nonexistent/body";
  EXPECT_FALSE(courier->RequestHTTP(missing));
  // Only the last event is checked, and only as a substring, since the message ends with the
  // system's error text.
  EXPECT_THAT(host->events.back(), HasSubstr("Cannot read the body from /nonexistent/body: No such file"));
}

TEST_F(RequestTest, large_file_body_waits_for_100_continue_and_interim_replies_are_skipped) {
  // 1 << 20 is 1048576, so this body is 1048577 bytes, the number the Content-Length below must
  // carry.
  const std::string body((1 << 20) + 1, 'u');
  BodyFile file(body);
  // The peer answers 100 before it reads the body. Then 102, 103 with a Link field and the final
  // 200 arrive in one write, and only the 200 reaches the host and Head().
  ScriptedPeer peer(Script({json::array(
      {ReadHead(), Send("HTTP/1.1 100 Continue\r\n\r\n"), Read(body.size()),
       Send("HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </s>\r\n\r\n" + kOk), Close()})}));
  HttpRequest request = To(peer, "POST", "/big");
  request.bodyFile = file.path;
  EXPECT_TRUE(courier->RequestHTTP(request));
  EXPECT_THAT(host->events, ElementsAre("Completed 1 0 done []"));
  EXPECT_TRUE(courier->Head().starts_with("HTTP/1.1 200 OK\r\n")) << courier->Head();
  ASSERT_TRUE(PumpUntil([&] { return peer.Connections().size() == 1; }));
  const std::string sent = peer.Received(0);
  EXPECT_THAT(sent, HasSubstr("\r\nContent-Length: 1048577\r\nExpect: 100-continue\r\n\r\n"));
  EXPECT_TRUE(sent.ends_with("\r\n\r\n" + body));
}

TEST_F(RequestTest, pipe_body_goes_chunked_and_without_a_100_after_the_wait) {
  BodyPipe pipe("streamed");
  // 18 bytes is the chunk "8\r\nstreamed\r\n" (13 bytes) plus the last chunk "0\r\n\r\n" (5). The
  // peer never sends 100, so the body goes after the courier stops waiting.
  ScriptedPeer peer(Script({json::array({ReadHead(), Read(18), Send(kOk), Close()})}));
  HttpRequest request = To(peer, "PUT", "/s");
  request.bodyFile = pipe.path;
  EXPECT_TRUE(courier->RequestHTTP(request));
  ASSERT_TRUE(PumpUntil([&] { return peer.Connections().size() == 1; }));
  const std::string sent = peer.Received(0);
  EXPECT_THAT(sent, HasSubstr("\r\nTransfer-Encoding: chunked\r\nExpect: 100-continue\r\n\r\n"));
  EXPECT_TRUE(sent.ends_with("\r\n\r\n8\r\nstreamed\r\n0\r\n\r\n")) << sent;
}

// Bytes that differ along the whole body, so a piece lost, repeated or out of place shows.
std::string Varied(size_t size) {
  std::string bytes(size, '\0');
  // A byte depends on both i and i / 4093. Bytes 251 apart are equal within one 4093-byte block
  // but differ across a boundary: byte 4251 is byte 4000 plus one, modulo 251.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4093) % 251);
  return bytes;
}

// The peer waits before it reads: the network takes part of a slice only, and the rest goes
// later from the connection's own copy while the body's buffer is read into again.
TEST_F(RequestTest, large_bodies_arrive_whole_when_the_peer_reads_late) {
  // 4194304 + 12345 = 4206649 bytes, an odd size.
  const std::string body = Varied((4 << 20) + 12345);
  BodyFile file(body);
  // The same body is sent once from the file and once from memory, so both sources are checked.
  for (const bool fromFile : {true, false}) {
    // Pause(300) holds the peer for 300 before it reads anything of the body.
    ScriptedPeer peer(Script({json::array({ReadHead(), Pause(300), Read(body.size()), Send(kOk), Close()})}));
    HttpRequest request = To(peer, "PUT", "/late");
    if (fromFile) {
      request.bodyFile = file.path;
    } else {
      request.body = body;
    }
    // An empty value drops the field, as the empty Accept did above.
    request.fields = "Expect:";  // the body goes at once
    EXPECT_TRUE(courier->RequestHTTP(request)) << fromFile;
    ASSERT_TRUE(PumpUntil([&] { return peer.Connections().size() == 1; }));
    const std::string sent = peer.Received(0);
    const size_t headEnd = sent.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    // The comparison is not EXPECT_EQ, so a failure prints the length that arrived rather than
    // megabytes of bytes.
    EXPECT_TRUE(sent.substr(headEnd + 4) == body)
        << "from a file: " << fromFile << ", " << sent.size() - headEnd - 4 << " bytes of the body arrived";
  }
}

TEST_F(RequestTest, reply_before_the_upload_ends_is_reported_and_the_upload_stops) {
  const std::string body(16 << 20, 'b');
  BodyFile file(body);
  // After the head and 64 KiB, the peer answers 413 and then expects end-of-file: the courier must
  // close rather than send the remaining 16 MiB.
  ScriptedPeer peer(Script({json::array(
      {ReadHead(), Read(65536),
       Send("HTTP/1.1 413 Too Large\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\nbig!"), ExpectEof()})}));
  HttpRequest request = To(peer, "PUT", "/full");
  request.bodyFile = file.path;
  request.fields = "Expect:";  // the body goes at once
  EXPECT_FALSE(courier->RequestHTTP(request));
  // The reply's body is reported first, then a second event with the status and its text, and
  // RequestHTTP returns false.
  EXPECT_THAT(host->events, ElementsAre("Completed 1 0 big! []", "Completed 0 0 413 - Request Entity Too Large []"));
  ASSERT_TRUE(PumpUntil([&] { return peer.Connections().size() == 1; }));
  EXPECT_THAT(peer.Received(0), Not(HasSubstr("Expect")));
}

TEST_F(RequestTest, reply_to_head_ends_with_its_head_whatever_its_length_says) {
  ScriptedPeer peer(
      Script({json::array({ReadHead(), Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n"), Hold()})}));
  EXPECT_TRUE(courier->RequestHTTP(To(peer, "HEAD", "/h")));
  // The body is empty, hence two blanks in the event, yet the reply's Content-Length stays
  // readable by a lower-case name.
  EXPECT_THAT(host->events, ElementsAre("Completed 1 0  []"));
  EXPECT_EQ(courier->ReplyField("content-length"), "1000");
}

TEST_F(RequestTest, redirects_keep_or_drop_the_method_and_the_body_as_their_status_says) {
  struct Case {
    int status;
    std::string method, then;
    bool bodyAgain;
  };
  // 303 turns any method but HEAD into GET, and 301 and 302 do so for POST only. 301 keeps PUT,
  // while 307 and 308 keep both method and body. Wherever the body is dropped, its Content-Length
  // and Content-Type go with it.
  const Case cases[] = {
      {303, "PUT", "GET", false},   {302, "POST", "GET", false}, {301, "POST", "GET", false},
      {301, "PUT", "PUT", true},    {307, "POST", "POST", true}, {308, "PATCH", "PATCH", true},
      {303, "HEAD", "HEAD", false},
  };
  for (const Case& c : cases) {
    const std::string redirect =
        "HTTP/1.1 " + std::to_string(c.status) + " Moved\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n";
    ScriptedPeer peer(Script({json::array({ReadHead(), Read(4), Send(redirect), Close()}),
                              json::array({ReadHead(), Read(c.bodyAgain ? 4 : 0), Send(kOk), Close()})}));
    HttpRequest request = To(peer, c.method, "/a");
    request.body = "data";
    request.fields = "Content-Type: text/plain";
    courier->RequestHTTP(request);
    ASSERT_TRUE(PumpUntil([&] { return peer.Connections().size() == 2; })) << c.status << " " << c.method;
    const std::string second = peer.Received(1);
    EXPECT_TRUE(second.starts_with(c.then + " /b HTTP/1.1\r\n")) << second;
    EXPECT_EQ(second.ends_with("\r\n\r\ndata"), c.bodyAgain) << second;
    EXPECT_EQ(second.find("Content-Length: 4") != std::string::npos, c.bodyAgain) << second;
    EXPECT_EQ(second.find("Content-Type: text/plain") != std::string::npos, c.bodyAgain) << second;
    EXPECT_EQ(courier->RedirectsFollowed(), 1);
    // The relative Location "/b" is resolved against the first URL.
    EXPECT_EQ(courier->EffectiveURL(), "http://127.0.0.1/b");
  }
}

TEST_F(RequestTest, redirects_beyond_the_requests_limit_fail_it) {
  const std::string redirect = "HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 0\r\n\r\n";
  // The peer gives every connection the same 302 to /next.
  ScriptedPeer peer(Script({json::array({ReadHead(), Send(redirect), Close()})}, true));
  HttpRequest request = To(peer, "GET", "/start");
  request.maxRedirects = 2;
  EXPECT_FALSE(courier->RequestHTTP(request));
  EXPECT_THAT(host->events, ElementsAre("Error 99 Too many redirects []"));
  // Two redirects are followed and the third 302 fails the request.
  EXPECT_EQ(courier->RedirectsFollowed(), 2);
}

TEST_F(RequestTest, redirect_that_repeats_a_body_read_from_a_pipe_fails_clearly) {
  BodyPipe pipe("once");
  const std::string redirect = "HTTP/1.1 307 Again\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n";
  // 14 bytes is "4\r\nonce\r\n0\r\n\r\n", the pipe's body sent chunked.
  ScriptedPeer peer(Script({json::array({ReadHead(), Read(14), Send(redirect), Close()})}));
  HttpRequest request = To(peer, "POST", "/a");
  request.bodyFile = pipe.path;
  request.fields = "Expect:";
  EXPECT_FALSE(courier->RequestHTTP(request));
  // The 307 asks for the body again, but the pipe is already drained, so the request fails.
  EXPECT_THAT(host->events, ElementsAre("Error 99 The redirect asks for the body again, but it came from a stream "
                                        "that cannot be read twice []"));
}

TEST_F(RequestTest, fetch_request_reports_with_its_unique_id) {
  ScriptedPeer peer(Script({json::array({ReadHead(), Send(kOk), Close()})}));
  HttpRequest request = To(peer, "DELETE", "/item/7");
  request.uniqueID = "del";
  // FetchRequest returns before the reply, so the test pumps until an event arrives.
  courier->FetchRequest(request);
  ASSERT_TRUE(PumpUntil([&] { return !host->events.empty(); }));
  // The request's uniqueID appears in the brackets of its event.
  EXPECT_THAT(host->events, ElementsAre("Completed 1 0 done [del]"));
  EXPECT_EQ(courier->StatusCode(), 200);
  EXPECT_EQ(courier->StatusReason(), "OK");
}

}  // namespace
}  // namespace testpeer
