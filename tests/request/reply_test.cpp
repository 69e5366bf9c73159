// Reply processing against scripted peers that send exact bytes in controlled pieces.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "request/PeerFixture.h"

namespace testpeer {
namespace {

using testing::ElementsAre;

// Status line and one field without the CRLF that would end it, so each test appends its own
// length or encoding line and the blank line that ends the head.
const std::string kTextHead = "HTTP/1.1 200 OK\r\nContent-Type: text/plain";

// The head declares 1000 bytes and the body follows in four 250-byte sends 80 ms apart, so each
// quarter arrives in its own read. Progress is then 250/1000 = 25, 500/1000 = 50, 750/1000 = 75
// and 1000/1000 = 100. The Completed event carries the whole body, with an empty tag in brackets
// because getHTTP is given none.
TEST_F(RequestTest, progress_follows_a_body_arriving_in_quarters) {
  const std::string quarter(250, 'q');
  ScriptedPeer peer(
      Script({Answer({Send(kTextHead + "\r\nContent-Length: 1000\r\n\r\n"), Pause(80), Send(quarter), Pause(80),
                      Send(quarter), Pause(80), Send(quarter), Pause(80), Send(quarter), ExpectEof(), Close()})}));
  // getHTTP blocks until the reply has been reported, so every event is already recorded when it
  // returns.
  EXPECT_TRUE(courier->getHTTP(peer.Url(), peer.Port()));
  EXPECT_THAT(host->events, ElementsAre("Percent 25 []", "Percent 50 []", "Percent 75 []", "Percent 100 []",
                                        "Completed 1 0 " + std::string(1000, 'q') + " []"));
  // The reply ends at its length, before the peer has written down what it saw.
  ASSERT_TRUE(PumpUntil([&] { return peer.Connections().size() == 1; }));
  // The peer's ExpectEof step saw the courier close its side right after the last quarter.
  EXPECT_EQ(peer.Connections()[0]["eof"], json::array({true}));
}

// Head and all 5 body bytes come in a single send, so the first read already reaches
// Content-Length and no Percent event is reported before Completed.
TEST_F(RequestTest, head_and_whole_body_together_shut_down_at_once_without_progress) {
  ScriptedPeer peer(Script({Answer({Send(kTextHead + "\r\nContent-Length: 5\r\n\r\nhello"), ExpectEof(), Close()})}));
  EXPECT_TRUE(courier->getHTTP(peer.Url(), peer.Port()));
  EXPECT_THAT(host->events, ElementsAre("Completed 1 0 hello []"));
  // The reply ends at its length, before the peer has written down what it saw.
  ASSERT_TRUE(PumpUntil([&] { return peer.Connections().size() == 1; }));
  EXPECT_EQ(peer.Connections()[0]["eof"], json::array({true}));
  // Head() holds the head without the blank line that ended it, and Body() holds exactly the 5
  // declared bytes.
  EXPECT_EQ(courier->Head(), kTextHead + "\r\nContent-Length: 5");
  EXPECT_EQ(courier->Body(), "hello");
}

// After 200 of the 250 declared bytes, the peer waits 300 ms and checks that the courier has not
// closed, because 50 bytes are still due.
TEST_F(RequestTest, part_of_the_body_reports_100_but_shuts_down_only_when_all_arrived) {
  ScriptedPeer peer(
      Script({Answer({Send(kTextHead + "\r\nContent-Length: 250\r\n\r\n"), Pause(80), Send(std::string(200, 'a')),
                      ExpectNoEof(300), Send(std::string(50, 'b')), ExpectEof(), Close()})}));
  EXPECT_TRUE(courier->getHTTP(peer.Url(), peer.Port()));
  // The reply ends at its length, before the peer has written down what it saw.
  ASSERT_TRUE(PumpUntil([&] { return peer.Connections().size() == 1; }));
  // One entry per expect step: false for the 300 ms wait with the 50 bytes still due, and true
  // once the last 50 bytes arrived.
  EXPECT_EQ(peer.Connections()[0]["eof"], json::array({false, true}));
  // Both the 200-byte piece and the final 50 bytes give a "Percent 100" report, as the test name
  // states.
  EXPECT_EQ(host->CountOf("Percent 100"), 2u);
}

// With a length of 20 sent as two 10-byte pieces, progress is 10/20 = 50 and then 100. A field
// name in any case, or blanks around the value, still gives that length. A value that is not a
// number gives no progress at all, and the body still completes when the peer closes.
TEST_F(RequestTest, field_names_in_any_case_and_short_or_bad_lengths_still_give_progress_or_none) {
  struct Case {
    std::string lengthLine;
    std::vector<std::string> progress;
  } cases[] = {
      {"content-length:20", {"Percent 50 []", "Percent 100 []"}},
      {"CONTENT-LENGTH:   20  ", {"Percent 50 []", "Percent 100 []"}},
      {"Content-Length: twenty", {}},
  };
  for (const Case& c : cases) {
    ScriptedPeer peer(Script({Answer({Send(kTextHead + "\r\n" + c.lengthLine + "\r\n\r\n"), Pause(80),
                                      Send(std::string(10, 'x')), Pause(80), Send(std::string(10, 'y')), Close()})}));
    // The host's event list lives in the fixture across loop rounds, so each case starts from an
    // empty list.
    host->events.clear();
    EXPECT_TRUE(courier->getHTTP(peer.Url(), peer.Port())) << c.lengthLine;
    std::vector<std::string> expected = c.progress;
    expected.push_back("Completed 1 0 xxxxxxxxxxyyyyyyyyyy []");
    EXPECT_EQ(host->events, expected) << c.lengthLine;
  }
}

// A 404 is first reported as an ordinary reply with its body (leading 1), then once more as a
// failure (leading 0) with the status text, and getHTTP returns false.
TEST_F(RequestTest, failure_status_is_reported_twice_and_getHTTP_returns_false) {
  ScriptedPeer peer(
      OneReply("HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 9\r\n\r\nnot found"));
  EXPECT_FALSE(courier->getHTTP(peer.Url(), peer.Port()));
  EXPECT_THAT(host->events, ElementsAre("Completed 1 0 not found []", "Completed 0 0 404 - File not found []"));
  EXPECT_EQ(courier->ErrorMessage(), "404 - File not found");
  EXPECT_FALSE(courier->isBusy());
}

// The third argument lets redirects be followed, and the sixth is the referrer. A Location holding
// only a path is asked of the same peer, and only the target's reply is reported.
TEST_F(RequestTest, redirect_to_a_path_asks_the_same_host_and_port_and_reports_only_the_target) {
  ScriptedPeer peer(
      Script({Answer({Send("HTTP/1.1 302 Found\r\nLocation: /new\r\nContent-Length: 0\r\n\r\n"), Close()}),
              Answer({Send(kTextHead + "\r\n\r\nmoved"), Close()})}));
  EXPECT_TRUE(courier->getHTTP(peer.Url("/old"), peer.Port(), true, "", "", "http://ref/"));
  EXPECT_THAT(host->events, ElementsAre("Completed 1 0 moved []"));
  const json connections = peer.Connections();
  ASSERT_EQ(connections.size(), 2u);
  const std::string second = peer.Received(1);
  EXPECT_TRUE(second.starts_with("GET /new HTTP/1.1\r\n")) << second;
  // The Host line carries no port here, because the port reaches getHTTP separately and not inside
  // the address.
  EXPECT_NE(second.find("\r\nHost: 127.0.0.1\r\n"), std::string::npos) << second;
  EXPECT_NE(second.find("\r\nReferer: http://ref/\r\n"), std::string::npos) << second;
}

// A port written in the address wins over the port argument, which points nowhere here. The Host
// line keeps host and port as written.
TEST_F(RequestTest, port_in_the_address_is_connected_to_and_kept_in_the_host_line) {
  ScriptedPeer peer(OneReply(kTextHead + "\r\n\r\nhere"));
  const std::string hostAndPort = "127.0.0.1:" + std::to_string(peer.Port());
  EXPECT_TRUE(courier->getHTTP("http://" + hostAndPort + "/x", UnusedPort()));
  EXPECT_THAT(host->events, ElementsAre("Completed 1 0 here []"));
  const std::string request = peer.Received(0);
  EXPECT_TRUE(request.starts_with("GET /x HTTP/1.1\r\n")) << request;
  EXPECT_NE(request.find("\r\nHost: " + hostAndPort + "\r\n"), std::string::npos) << request;
}

// The first peer redirects to a full address on the target's port, and the target then redirects
// with a bare path. The follow-up must stay on the target's port and keep that port in its Host
// line, not fall back to the first peer's.
TEST_F(RequestTest, redirect_to_an_address_with_a_port_is_followed_and_a_path_then_stays_on_that_port) {
  ScriptedPeer target(Script({Answer({Send("HTTP/1.1 301 Moved\r\nLocation: /final\r\n\r\n"), Close()}),
                              Answer({Send(kTextHead + "\r\n\r\narrived"), Close()})}));
  const std::string targetHost = "127.0.0.1:" + std::to_string(target.Port());
  ScriptedPeer first(OneReply("HTTP/1.1 302 Found\r\nLocation: http://" + targetHost + "/there\r\n\r\n"));
  EXPECT_TRUE(courier->getHTTP(first.Url("/start"), first.Port()));
  EXPECT_THAT(host->events, ElementsAre("Completed 1 0 arrived []"));
  ASSERT_EQ(target.Connections().size(), 2u);
  EXPECT_TRUE(target.Received(0).starts_with("GET /there HTTP/1.1\r\n")) << target.Received(0);
  EXPECT_TRUE(target.Received(1).starts_with("GET /final HTTP/1.1\r\n")) << target.Received(1);
  EXPECT_NE(target.Received(1).find("\r\nHost: " + targetHost + "\r\n"), std::string::npos);
}

TEST_F(RequestTest, port_that_is_not_a_port_fails_as_a_malformed_address) {
  // Port 0, a port above 65535 and a port with a letter in it are each refused before any
  // connection is tried.
  for (const std::string url : {"http://127.0.0.1:0/", "http://127.0.0.1:65536/", "http://127.0.0.1:8o/"}) {
    host->events.clear();
    EXPECT_FALSE(courier->getHTTP(url)) << url;
    EXPECT_THAT(host->events, ElementsAre("Error 99 mailFormed URL []")) << url;
  }
}

// With following turned off, a 302 that has a Location is reported as a plain reply. With
// following on but no Location, the 302 is reported as a plain reply too, and getHTTP returns true
// in both cases.
TEST_F(RequestTest, redirect_not_followed_or_without_location_is_reported_as_a_reply) {
  const std::string withLocation = "HTTP/1.1 302 Found\r\nLocation: /new\r\nContent-Type: text/html\r\n\r\ngone";
  const std::string withoutLocation = "HTTP/1.1 302 Found\r\nContent-Type: text/html\r\n\r\ngone";
  for (const auto& [reply, redirect] : {std::pair{withLocation, false}, std::pair{withoutLocation, true}}) {
    ScriptedPeer peer(OneReply(reply));
    host->events.clear();
    EXPECT_TRUE(courier->getHTTP(peer.Url(), peer.Port(), redirect));
    EXPECT_THAT(host->events, ElementsAre("Completed 1 0 gone []"));
  }
}

// The peer answers every connection with the same redirect, so the count of connections shows
// where following stops.
TEST_F(RequestTest, endless_redirects_stop_after_twenty) {
  ScriptedPeer peer(
      Script({Answer({Send("HTTP/1.1 301 Moved\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n"), Close()})}, true));
  EXPECT_FALSE(courier->getHTTP(peer.Url(), peer.Port()));
  EXPECT_THAT(host->events, ElementsAre("Error 99 Too many redirects []"));
  // 21 connections are the first request plus 20 followed redirects; the 21st redirect is not
  // followed and ends in the error.
  EXPECT_TRUE(PumpUntil([&] { return peer.Connections().size() == 21u; })) << peer.Connections().size();
}

// The chunk size is hex 1a = 26, the whole alphabet, and the zero chunk plus its trailer line end
// the body. The encoding name is matched in any case.
TEST_F(RequestTest, chunked_body_is_reported_decoded_while_Body_keeps_it_as_received) {
  const std::string chunked = "1a\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\nX-Trailer: t\r\n\r\n";
  ScriptedPeer peer(OneReply(kTextHead + "\r\nTransfer-Encoding: Chunked\r\n\r\n" + chunked));
  EXPECT_TRUE(courier->getHTTP(peer.Url(), peer.Port()));
  EXPECT_THAT(host->events, ElementsAre("Completed 1 0 abcdefghijklmnopqrstuvwxyz []"));
  // Body() keeps the chunk sizes and the trailer just as they arrived, while the report carried
  // only the 26 decoded letters.
  EXPECT_EQ(courier->Body(), chunked);
}

// The head never reaches its blank line, so no body can be found and the request fails with the
// "No Data available" message.
TEST_F(RequestTest, reply_without_head_end_reports_no_data) {
  ScriptedPeer peer(OneReply("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"));
  courier->SetCookie("kept=no");
  EXPECT_FALSE(courier->getHTTP(peer.Url(), peer.Port()));
  EXPECT_THAT(host->events, ElementsAre("Completed 0 0 No Data available []"));
  EXPECT_EQ(courier->ErrorMessage(), "No Data available");
  // SetCookie() with no argument reads back the cookie, which is empty after this reply.
  EXPECT_EQ(courier->SetCookie(), "");
}

// The form query's leading '?' is dropped, leaving "a=1&b=x%20y" with 11 bytes. A POST names its
// full address and goes as HTTP/1.0, and its body is followed by three CRLFs.
TEST_F(RequestTest, request_text_reaches_the_server_byte_for_byte) {
  ScriptedPeer peer(OneReply(kTextHead + "\r\n\r\nok"));
  courier->Agent("Agent/1");
  courier->SetCookie("k=v");
  EXPECT_TRUE(courier->getHTTP(peer.Url("/form"), peer.Port(), true, "user", "secret", "", "?a=1&b=x%20y"));
  EXPECT_EQ(peer.Received(0),
            "POST http://127.0.0.1/form HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: 11\r\nUser-Agent: Agent/1\r\nHost: 127.0.0.1\r\nConnection: close\r\nAccept: */*\r\n"
            "Cookie: k=v\r\nAuthorization: Basic dXNlcjpzZWNyZXQ=\r\n\r\na=1&b=x%20y\r\n\r\n\r\n");
  // The cookie is gone after a request that got a reply; a refused connection keeps it instead.
  EXPECT_EQ(courier->SetCookie(), "");
}

// All 256 byte values, NUL, CR and LF among them, form the body; none of them cuts it short or is
// changed.
TEST_F(RequestTest, bytes_of_every_value_survive_the_round_trip) {
  std::string everyByte;
  for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  ScriptedPeer peer(OneReply(kTextHead + "\r\n\r\n" + everyByte));
  EXPECT_TRUE(courier->getHTTP(peer.Url(), peer.Port()));
  EXPECT_EQ(courier->Body(), everyByte);
}

}  // namespace
}  // namespace testpeer
