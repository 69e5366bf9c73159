// Replies that end early, come apart or never come: each ends its request with one clear
// report, leaves nothing behind and never keeps the caller waiting.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "netcourier/net/MSocketSupport.h"
#include "request/PeerFixture.h"

namespace testpeer {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

// Head prefix without the blank line, so each case can add fields before it.
const std::string kTextHead = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
// Complete chunked head, including the blank line.
const std::string kChunkedHead = kTextHead + "Transfer-Encoding: chunked\r\n\r\n";

struct BrokenCase {
  std::string name;
  // The scripted actions for one connection.
  std::vector<json> actions;
  // Prefix that the single reported event must start with. Both reset cases check only the code,
  // not the text.
  std::string error;
};

TEST_F(RequestTest, broken_replies_fail_with_one_error_that_says_what_was_wrong) {
  // Worked numbers: 1000 announced minus 3 received gives 997 remaining, and 5000000000 minus 3
  // gives 4999999997, so lengths above 32 bits are kept whole. The 70000-byte field has no line
  // end, so only the 65536-byte cap ends that head. Pause(50) lets the partial bytes arrive before
  // the reset.
  const BrokenCase cases[] = {
      {"body_cut_short_by_the_close",
       {Send(kTextHead + "Content-Length: 1000\r\n\r\nabc"), Close()},
       "Error 99 Transfer closed with 997 bytes remaining []"},
      {"length_beyond_32_bits_cut_short",
       {Send(kTextHead + "Content-Length: 5000000000\r\n\r\nabc"), Close()},
       "Error 99 Transfer closed with 4999999997 bytes remaining []"},
      {"chunk_size_not_a_number",
       {Send(kChunkedHead + "zz\r\nabc\r\n"), Hold()},
       "Error 99 Broken chunked reply: chunk size is not a hexadecimal number []"},
      {"absurd_chunk_size",
       {Send(kChunkedHead + "FFFFFFFFFFFFFFFFFF\r\n"), Hold()},
       "Error 99 Broken chunked reply: chunk size too large []"},
      {"chunks_end_before_the_last",
       {Send(kChunkedHead + "3\r\nabc\r\n"), Close()},
       "Error 99 Transfer closed before the last chunk []"},
      {"no_status_line",
       {Send("hello there\r\n\r\nbody"), Hold()},
       "Error 99 Reply does not begin with an HTTP status line []"},
      {"head_beyond_the_cap",
       {Send("HTTP/1.1 200 OK\r\nX-Pad: " + std::string(70000, 'p')), Hold()},
       "Error 99 Reply head larger than 65536 bytes []"},
      {"reset_mid_head", {Send("HTTP/1.1 200 OK\r\nContent-Ty"), Pause(50), Reset()}, "Error 10054 "},
      {"reset_mid_body", {Send(kTextHead + "Content-Length: 100\r\n\r\nabc"), Pause(50), Reset()}, "Error 10054 "},
  };
  std::vector<json> connections;
  for (const BrokenCase& c : cases) connections.push_back(Answer(c.actions));
  ScriptedPeer peer(Script(connections));  // one connection for each case, in turn
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    host->events.clear();
    EXPECT_FALSE(courier->getHTTP(peer.Url(), peer.Port()));
    // Exactly one event and an idle courier. The check after 100 ms shows that no late second
    // report follows.
    ASSERT_EQ(host->events.size(), 1u) << testing::PrintToString(host->events);
    EXPECT_TRUE(host->events[0].starts_with(c.error)) << host->events[0];
    EXPECT_FALSE(courier->isBusy());
    PumpFor(100ms);
    EXPECT_EQ(host->events.size(), 1u) << testing::PrintToString(host->events);
  }
}

TEST_F(RequestTest, reply_without_length_ending_at_the_close_is_a_success) {
  // Neither a length nor chunks are given, so the close is what ends the body, and that counts as
  // a success.
  ScriptedPeer peer(Script({Answer({Send(kTextHead + "\r\n"), Drip("dripping", 5), Close()})}));
  EXPECT_TRUE(courier->getHTTP(peer.Url(), peer.Port()));
  EXPECT_THAT(host->events, ElementsAre("Completed 1 0 dripping []"));
}

TEST_F(RequestTest, reply_arriving_one_byte_at_a_time_is_whole) {
  const std::string reply = kTextHead + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n";
  // The chunked reply arrives one byte per send, and the chunks still decode to "abcde".
  ScriptedPeer peer(Script({Answer({Drip(reply, 1), Hold()})}));
  EXPECT_TRUE(courier->getHTTP(peer.Url(), peer.Port()));
  EXPECT_THAT(host->events, ElementsAre("Completed 1 0 abcde []"));
}

TEST_F(RequestTest, close_before_any_head_reports_no_data_once) {
  ScriptedPeer peer(Script({Answer({Close()})}));
  EXPECT_FALSE(courier->getHTTP(peer.Url(), peer.Port()));
  PumpFor(100ms);
  // A close before any head is reported as a completion with 0 and "No Data available", not as an
  // error, and only once.
  EXPECT_THAT(host->events, ElementsAre("Completed 0 0 No Data available []"));
}

// A server keeping the connection open after its reply is not waited for.
TEST_F(RequestTest, keep_alive_reply_ends_at_its_length_or_its_last_chunk) {
  const std::string replies[] = {kTextHead + "Content-Length: 5\r\n\r\nhello",
                                 kChunkedHead + "5\r\nhello\r\n0\r\n\r\n"};
  courier->NoCache(true);
  for (const std::string& reply : replies) {
    ScriptedPeer peer(Script({Answer({Send(reply), Hold()})}));
    host->events.clear();
    courier->FetchURL(peer.Url(), peer.Port());
    // Hold keeps the connection open, so the request can only end by the length or the last chunk,
    // within three seconds.
    EXPECT_TRUE(PumpUntil([&] { return !courier->isBusy(); }, 3s)) << reply;
    EXPECT_THAT(host->events, ElementsAre("Completed 1 0 hello []"));
  }
}

// A listener whose backlog is full never completes a connect: the connect time-out ends it.
TEST_F(RequestTest, server_that_never_accepts_is_bounded_by_the_connect_timeout) {
  // Port 0 in the zeroed address makes the kernel pick a free port, which getsockname reads back.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  // Backlog 0 and no accept: the three non-blocking connects below fill the queue, so the
  // courier's connect never completes.
  ASSERT_EQ(listen(listener, 0), 0);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {
    fillers.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), length);
  }
  courier->SetTimeouts(1, 5);
  EXPECT_FALSE(courier->getHTTP("http://127.0.0.1/", ntohs(address.sin_port)));
  EXPECT_THAT(host->events, ElementsAre("Error 99 Connection Timeout []"));
  for (const int fd : fillers) close(fd);
  close(listener);
}

// No fixture: one recording host is shared by all 100 couriers, each started with its own id, 0 to
// 99.
TEST(RequestLoad, hundred_requests_in_flight_on_one_thread_all_complete) {
  constexpr int kRequests = 100;
  ScriptedPeer peer(Script({Answer({Send(kTextHead + "Content-Length: 2\r\n\r\nok"), Close()})}, true));
  std::vector<std::shared_ptr<netcourier::Netcourier>> couriers;
  auto host = std::make_shared<RecordingHost>();
  for (int i = 0; i < kRequests; ++i) {
    couriers.push_back(netcourier::Netcourier::Create());
    couriers.back()->Advise(host);
    couriers.back()->FetchURL(peer.Url(), peer.Port(), true, "", "", "", "", std::to_string(i));
  }
  // Waits up to 20 s. The >= comparison lets extra events end the wait too, so the counts below
  // catch them.
  EXPECT_TRUE(PumpUntil([&] { return host->events.size() >= kRequests; }, 20s));
  EXPECT_EQ(host->CountOf("Completed 1 0 ok"), size_t{kRequests});
  for (const auto& courier : couriers) EXPECT_FALSE(courier->isBusy());
}

}  // namespace
}  // namespace testpeer
