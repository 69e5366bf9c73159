// Kept connections: several requests over one connection, the replies that end one, a server
// that closes or resets a connection while it is idle or on its reuse, Abort, the idle limit,
// and many objects of one thread sharing the pool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "netcourier/request/ConnectionPool.h"
#include "netcourier/request/RequestErrors.h"
#include "request/PeerFixture.h"

namespace testpeer {
namespace {

using namespace std::chrono_literals;
using netcourier::ConnectionPool;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// Builds a whole 200 text reply whose Content-Length is the body's byte count, so
// LengthReply("one") announces 3. The fields, each ending in its own CRLF, go before the length
// line.
std::string LengthReply(const std::string& body, const std::string& fields = "") {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n" + fields + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// A single chunk followed by the last chunk. The size line is the decimal length, which matches
// its hexadecimal reading for bodies of up to nine bytes, as in every call here.
std::string ChunkedReply(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n" +
         std::to_string(body.size()) + "\r\n" + body + "\r\n0\r\n\r\n";
}

// Each search restarts one character past the last hit, so matches that overlap are all counted.
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class KeepAliveTest : public RequestTest {
 protected:
  // Turns keep-alive on for the fixture's courier and empties this thread's pool, so no connection
  // from an earlier test is reused and idle counts start at zero.
  void SetUp() override {
    RequestTest::SetUp();
    courier->KeepAlive(true);
    ConnectionPool::ThisThread().Clear();
  }
  // Empties the pool so that connections a test left idle are closed before the next test.
  void TearDown() override { ConnectionPool::ThisThread().Clear(); }

  // A GET of the peer's path that succeeded, with its reported text.
  std::string Fetched(const ScriptedPeer& peer, const std::string& path = "/") {
    // Cleared first, so a failure prints only this request's reports. Body() is returned even when
    // getHTTP failed.
    host->events.clear();
    EXPECT_TRUE(courier->getHTTP(peer.Url(path), peer.Port())) << testing::PrintToString(host->events);
    return courier->Body();
  }
};

// Text replies throughout: a bodiless binary reply to getHTTP would leave its empty file behind.
TEST_F(KeepAliveTest, one_connection_carries_replies_ended_by_length_chunks_and_bodiless_statuses) {
  // One connection answers five requests in order. Each ReadRequest waits for the next request,
  // and Hold keeps the connection open after the fifth reply, so the client must end each reply by
  // its own framing.
  ScriptedPeer peer(
      Script({Answer({Send(LengthReply("one")), ReadRequest(), Send(ChunkedReply("two")), ReadRequest(),
                      Send("HTTP/1.1 204 No Content\r\nContent-Type: text/plain\r\n\r\n"), ReadRequest(),
                      Send("HTTP/1.1 304 Not Modified\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n\r\n"),
                      ReadRequest(), Send(LengthReply("five")), Hold()})}));
  EXPECT_EQ(Fetched(peer, "/1"), "one");
  EXPECT_EQ(Fetched(peer, "/2"), "3\r\ntwo\r\n0\r\n\r\n");  // Body keeps the chunks as received
  // The reported text is the decoded "two", while Body() above kept the chunk coding.
  EXPECT_EQ(host->events.back(), "Completed 1 0 two []");
  // The 204 reply and the 304 reply end at their heads. The 304's Content-Length of 9 is not
  // waited for, otherwise the fourth request would never complete.
  EXPECT_EQ(Fetched(peer, "/3"), "");
  EXPECT_EQ(Fetched(peer, "/4"), "");
  EXPECT_EQ(Fetched(peer, "/5"), "five");
  // All five replies came over one connection, which is now idle in the pool.
  EXPECT_EQ(ConnectionPool::ThisThread().IdleCount(), 1u);
  // Clearing closes the kept connection. The wait then lets the peer list that connection before
  // its received bytes are read.
  ConnectionPool::ThisThread().Clear();
  ASSERT_TRUE(PumpUntil([&] { return peer.Connections().size() == 1; }));
  const std::string sent = peer.Received(0);
  EXPECT_EQ(Occurrences(sent, " HTTP/1.1\r\n"), 5u);
  // Requests sent with keep-alive never ask the server to close.
  EXPECT_THAT(sent, Not(HasSubstr("Connection: close")));
  EXPECT_THAT(sent, HasSubstr("GET /5 HTTP/1.1\r\n"));
}

TEST_F(KeepAliveTest, connection_reused_tells_the_reply_that_came_over_a_pooled_connection) {
  ScriptedPeer peer(Script({Answer({Send(LengthReply("one")), ReadRequest(), Send(LengthReply("two")), Hold()})}));
  EXPECT_FALSE(courier->ConnectionReused()) << "before any request";
  EXPECT_EQ(Fetched(peer, "/1"), "one");
  EXPECT_FALSE(courier->ConnectionReused()) << "a new connection";
  host->events.clear();
  // FetchURL starts the request and returns at once, unlike getHTTP, so the flag below is read
  // before any reply.
  courier->FetchURL(peer.Url("/2"), peer.Port(), true, "", "", "", "", "2");
  // The connection has already been taken from the pool, yet the flag stays false until a reply
  // arrives over it.
  EXPECT_FALSE(courier->ConnectionReused()) << "taken from the pool, no reply yet";
  ASSERT_TRUE(PumpUntil([&] { return host->CountOf("Completed") == 1; }));
  EXPECT_TRUE(courier->ConnectionReused());
  // The flag belongs to each object: a new object reads false even though this thread's pool holds
  // a connection.
  const auto other = netcourier::Netcourier::Create();
  EXPECT_FALSE(other->ConnectionReused()) << "another object before its request";
}

// Each first reply leaves a connection that cannot carry another request: the second
// request opens a new one.
struct UnkeptCase {
  std::string name;
  std::string reply;
  // True ends the first connection with Close. Otherwise Hold keeps it open, so the client alone
  // must decide not to pool it.
  bool serverCloses = false;
};

class UnkeptReply : public KeepAliveTest, public testing::WithParamInterface<UnkeptCase> {};

TEST_P(UnkeptReply, is_not_pooled_and_the_next_request_opens_a_new_connection) {
  const UnkeptCase& c = GetParam();
  json first = c.serverCloses ? Answer({Send(c.reply), Close()}) : Answer({Send(c.reply), Hold()});
  // If the first connection were reused for /b, Hold would leave that request unanswered. Only a
  // second connection returns "fresh".
  ScriptedPeer peer(Script({first, Answer({Send(LengthReply("fresh")), Hold()})}));
  EXPECT_TRUE(courier->getHTTP(peer.Url("/a"), peer.Port()));
  // Bytes past a reply that came in a later read reach the connection in the pool and end it there.
  EXPECT_TRUE(PumpUntil([] { return ConnectionPool::ThisThread().IdleCount() == 0; }, 1s));
  EXPECT_EQ(Fetched(peer, "/b"), "fresh");
  // The second connection is where /b arrived.
  ASSERT_TRUE(PumpUntil([&] { return peer.Connections().size() == 2; }));
  EXPECT_THAT(peer.Received(1), HasSubstr("GET /b HTTP/1.1\r\n"));
}

// The last argument names each instance after its case, for example
// Cases/UnkeptReply.is_not_pooled_and_the_next_request_opens_a_new_connection/http_1_0. In
// bytes_past_the_length, the start of a status line nobody asked for follows the body.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnkeptReply,
    testing::Values(UnkeptCase{"connection_close", LengthReply("x", "Connection: close\r\n")},
                    UnkeptCase{"connection_close_in_a_list_any_case", LengthReply("x", "Connection: Foo, CLOSE\r\n")},
                    UnkeptCase{"http_1_0", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1\r\n\r\nx"},
                    UnkeptCase{"no_length_read_to_the_close", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nxyz",
                               true},
                    UnkeptCase{"bytes_past_the_length", LengthReply("x") + "HTTP/1.1 200 OK\r\n"},
                    UnkeptCase{"bytes_past_the_last_chunk", ChunkedReply("x") + "junk"},
                    UnkeptCase{"keep_alive_timeout_of_zero", LengthReply("x", "Keep-Alive: timeout=0\r\n")}),
    [](const auto& info) { return info.param.name; });

TEST_F(KeepAliveTest, without_keep_alive_nothing_is_pooled_and_connection_close_is_sent) {
  // Overrides the fixture's KeepAlive(true) for this test only.
  courier->KeepAlive(false);
  ScriptedPeer peer(Script({Answer({Send(LengthReply("a")), Hold()}), Answer({Send(LengthReply("b")), Hold()})}));
  EXPECT_EQ(Fetched(peer), "a");
  EXPECT_EQ(ConnectionPool::ThisThread().IdleCount(), 0u);
  EXPECT_EQ(Fetched(peer), "b");
  // The second reply came over a new connection.
  EXPECT_FALSE(courier->ConnectionReused());
  ASSERT_TRUE(PumpUntil([&] { return peer.Connections().size() == 2; }));
  // Without keep-alive, the request asks the server to close.
  EXPECT_THAT(peer.Received(0), HasSubstr("Connection: close\r\n"));
}

TEST_F(KeepAliveTest, server_that_closes_after_every_third_request_gets_a_new_connection_then) {
  const auto third = LengthReply("3", "Connection: close\r\n");
  // Answers three requests and then closes; the third reply announces Connection: close. Listing
  // it twice makes requests four and five use a second connection.
  const json connection =
      Answer({Send(LengthReply("1")), ReadRequest(), Send(LengthReply("2")), ReadRequest(), Send(third), Close()});
  ScriptedPeer peer(Script({connection, connection}));
  // Requests four and five succeed only if the client dropped the first connection after the third
  // reply.
  for (const std::string expected : {"1", "2", "3", "1", "2"}) EXPECT_EQ(Fetched(peer), expected);
  // Only the first connection has ended, since the second is still held. Its bytes show the three
  // GETs it carried.
  ASSERT_TRUE(PumpUntil([&] { return peer.Connections().size() == 1; }));
  EXPECT_EQ(Occurrences(peer.Received(0), "GET / HTTP/1.1\r\n"), 3u);
}

TEST_F(KeepAliveTest, connection_the_server_closes_while_idle_leaves_the_pool) {
  // The peer's "wait_for" step blocks until this file exists, which lets the test choose when the
  // server closes the idle connection.
  const std::string signal = testing::TempDir() + "/keep_alive_close_now";
  // Removes a file left by an earlier run, which would otherwise make the peer close at once.
  std::remove(signal.c_str());
  ScriptedPeer peer(Script({Answer({Send(LengthReply("a")), json::array({"wait_for", signal}), Close()}),
                            Answer({Send(LengthReply("b")), Hold()})}));
  EXPECT_EQ(Fetched(peer), "a");
  EXPECT_EQ(ConnectionPool::ThisThread().IdleCount(), 1u);
  // Creating the file lets the peer go on to Close while the connection sits idle in the pool.
  std::ofstream(signal).put('1');
  // The pool notices the close without any request being sent and drops the connection.
  EXPECT_TRUE(PumpUntil([] { return ConnectionPool::ThisThread().IdleCount() == 0; }));
  EXPECT_EQ(Fetched(peer), "b");
  EXPECT_TRUE(PumpUntil([&] { return peer.Connections().size() == 2; }));
  std::remove(signal.c_str());
}

TEST_F(KeepAliveTest, idle_connection_ends_at_the_servers_keep_alive_timeout) {
  // The server announces timeout=1. ExpectEof(5000) then has the peer wait for the client to end
  // the connection.
  ScriptedPeer peer(Script({Answer({Send(LengthReply("a", "Keep-Alive: timeout=1, max=5\r\n")), ExpectEof(5000)})}));
  EXPECT_EQ(Fetched(peer), "a");
  EXPECT_EQ(ConnectionPool::ThisThread().IdleCount(), 1u);
  // With no further request, the pool ends the idle connection itself once the announced timeout
  // passes.
  EXPECT_TRUE(PumpUntil([] { return ConnectionPool::ThisThread().IdleCount() == 0; }));
  ASSERT_TRUE(PumpUntil([&] { return peer.Connections().size() == 1; }));
  // The peer saw the client's close rather than ending the connection itself.
  EXPECT_EQ(peer.Connections()[0]["eof"], json::array({true}));
}

// The server ends a connection it kept as the next request arrives, before any reply.
struct StaleCase {
  std::string name;
  // The action that ends the kept connection, Reset() or Close(), taken after the next request has
  // been read.
  json serverEnd;
  std::string form;  // empty: a GET
  // Whether the second request is expected to succeed over a new connection.
  bool retried = false;
};

class StaleConnection : public KeepAliveTest, public testing::WithParamInterface<StaleCase> {};

TEST_P(StaleConnection, is_replaced_once_for_a_get_and_never_for_a_post) {
  const StaleCase& c = GetParam();
  // The first connection reads the next request's head and c.form.size() body bytes, which is zero
  // for a GET, and then ends without a reply.
  ScriptedPeer peer(Script({Answer({Send(LengthReply("first")), ReadHead(), Read(c.form.size()), c.serverEnd}),
                            Answer({Send(LengthReply("again")), Hold()})}));
  EXPECT_EQ(Fetched(peer), "first");
  host->events.clear();
  // getHTTP succeeds exactly when a new connection was tried. A GET is resent; a POST is not.
  EXPECT_EQ(courier->getHTTP(peer.Url("/next"), peer.Port(), true, "", "", "", c.form), c.retried);
  EXPECT_FALSE(courier->ConnectionReused()) << "the reply, if any, came over a new connection";
  if (c.retried) {
    EXPECT_THAT(host->events, ElementsAre("Completed 1 0 again []"));
    ASSERT_TRUE(PumpUntil([&] { return peer.Connections().size() == 2; }));
    EXPECT_THAT(peer.Received(1), HasSubstr("GET /next HTTP/1.1\r\n"));
  } else {
    // The POST fails with a single report that the kept connection was lost.
    EXPECT_THAT(host->events, ElementsAre("Error 99 " + std::string(netcourier::kKeptConnectionLost) + " []"));
    // Waiting 300 ms and then still finding one connection shows that the POST was never resent.
    PumpFor(300ms);
    EXPECT_EQ(peer.Connections().size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StaleConnection,
                         testing::Values(StaleCase{"get_after_reset", Reset(), "", true},
                                         StaleCase{"get_after_close", Close(), "", true},
                                         StaleCase{"post_after_reset", Reset(), "a=1", false},
                                         StaleCase{"post_after_close", Close(), "a=1", false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(KeepAliveTest, get_whose_fresh_connection_fails_too_is_not_retried_again) {
  // The first connection resets after reading the second request, and the second connection resets
  // at once.
  ScriptedPeer peer(Script({Answer({Send(LengthReply("first")), ReadRequest(), Reset()}), Answer({Reset()})}));
  EXPECT_EQ(Fetched(peer), "first");
  host->events.clear();
  EXPECT_FALSE(courier->getHTTP(peer.Url("/next"), peer.Port()));
  // One report and no completion. Exactly two connections means the GET was retried only once.
  ASSERT_EQ(host->events.size(), 1u);
  EXPECT_THAT(host->events[0], Not(HasSubstr("Completed 1")));
  PumpFor(300ms);
  EXPECT_EQ(peer.Connections().size(), 2u);
}

TEST_F(KeepAliveTest, abort_closes_the_reused_connection_instead_of_pooling_it) {
  // The first connection reads the /slow request and then waits for the client to close it. The
  // second connection serves "b".
  ScriptedPeer peer(Script(
      {Answer({Send(LengthReply("a")), ReadRequest(), ExpectEof(3000)}), Answer({Send(LengthReply("b")), Hold()})}));
  EXPECT_EQ(Fetched(peer), "a");
  courier->FetchURL(peer.Url("/slow"), peer.Port(), true, "", "", "", "", "aborted");
  // Abort comes right after FetchURL, before any reply, while the reused connection is out of the
  // pool.
  courier->Abort();
  // The aborted connection was not given back to the pool.
  EXPECT_EQ(ConnectionPool::ThisThread().IdleCount(), 0u);
  ASSERT_TRUE(PumpUntil([&] { return peer.Connections().size() == 1; }));
  EXPECT_EQ(peer.Connections()[0]["eof"], json::array({true}));
  EXPECT_THAT(peer.Received(0), HasSubstr("GET /slow HTTP/1.1\r\n"));
  // A later request works and opens a new connection.
  EXPECT_EQ(Fetched(peer), "b");
}

TEST_F(KeepAliveTest, many_objects_of_one_thread_share_one_connection) {
  constexpr int kObjects = 100;
  // One send of "0" and then 99 read-and-send pairs: a single connection answers requests 0 to 99
  // in order.
  std::vector<json> exchanges{Send(LengthReply("0"))};
  for (int i = 1; i < kObjects; ++i) {
    exchanges.push_back(ReadRequest());
    exchanges.push_back(Send(LengthReply(std::to_string(i))));
  }
  exchanges.push_back(Hold());
  ScriptedPeer peer(Script({Answer(exchanges)}));
  std::vector<std::shared_ptr<netcourier::Netcourier>> objects;
  for (int i = 0; i < kObjects; ++i) {
    auto object = netcourier::Netcourier::Create();
    object->KeepAlive(true);
    // Each new object takes the connection that the previous object's reply left in the pool.
    ASSERT_TRUE(object->getHTTP(peer.Url("/" + std::to_string(i)), peer.Port())) << i;
    EXPECT_EQ(object->Body(), std::to_string(i));
    objects.push_back(std::move(object));
  }
  EXPECT_EQ(ConnectionPool::ThisThread().IdleCount(), 1u);
  ConnectionPool::ThisThread().Clear();
  ASSERT_TRUE(PumpUntil([&] { return peer.Connections().size() == 1; }));
  // All 100 request lines arrived over the one connection.
  EXPECT_EQ(Occurrences(peer.Received(0), " HTTP/1.1\r\n"), static_cast<size_t>(kObjects));
}

// The redirect starts from inside the reply's processing, with the connection just pooled.
TEST_F(KeepAliveTest, redirect_and_queued_requests_go_over_the_connection_of_the_reply_before) {
  // A Content-Length of 0 ends the redirect at its head, so the connection can be pooled before
  // the redirect starts.
  const std::string moved = "HTTP/1.1 302 Found\r\nLocation: /new\r\nContent-Length: 0\r\n\r\n";
  ScriptedPeer peer(Script({Answer({Send(moved), ReadRequest(), Send(LengthReply("moved here")), ReadRequest(),
                                    Send(LengthReply("queued")), Hold()})}));
  // PushURL queues /queued with id "2", and FetchURL starts /old with id "1". The queued request
  // runs after the first one completes.
  courier->PushURL(peer.Url("/queued"), peer.Port(), true, "", "", "", "", "2");
  courier->FetchURL(peer.Url("/old"), peer.Port(), true, "", "", "", "", "1");
  ASSERT_TRUE(PumpUntil([&] { return host->CountOf("Completed") == 2; }));
  // The completion for the redirect target carries the id of the request that was redirected, 1.
  EXPECT_THAT(host->events, ElementsAre("Completed 1 0 moved here [1]", "Completed 1 0 queued [2]"));
  ConnectionPool::ThisThread().Clear();
  ASSERT_TRUE(PumpUntil([&] { return peer.Connections().size() == 1; }));
  EXPECT_THAT(peer.Received(0), HasSubstr("GET /new HTTP/1.1\r\n"));
  EXPECT_THAT(peer.Received(0), HasSubstr("GET /queued HTTP/1.1\r\n"));
}

// Counts the entries in /proc/self/fd, which exists on Linux. The iterator's own directory
// descriptor is counted on every call, so comparisons stay even.
size_t OpenDescriptors() {
  return static_cast<size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

TEST_F(KeepAliveTest, connections_kept_and_ended_leave_no_descriptor_behind) {
  // Replies alternate "kept" and "ended", the second with Connection: close, so each connection
  // carries two requests.
  ScriptedPeer peer(Script({Answer({Send(LengthReply("kept")), ReadRequest(),
                                    Send(LengthReply("ended", "Connection: close\r\n")), Close()})},
                           true));
  Fetched(peer);  // the loop, the resolver and the thread's other descriptors are made by now
  ConnectionPool::ThisThread().Clear();
  ASSERT_TRUE(PumpUntil([&] { return peer.Connections().size() == 1; }));
  // Baseline taken after the first connection has ended and before the object's 40 requests.
  const size_t before = OpenDescriptors();
  {
    auto object = netcourier::Netcourier::Create();
    object->KeepAlive(true);
    for (int i = 0; i < 40; ++i) {
      ASSERT_TRUE(object->getHTTP(peer.Url(), peer.Port())) << i;
      EXPECT_EQ(object->Body(), i % 2 == 0 ? "kept" : "ended") << i;
    }
  }
  ConnectionPool::ThisThread().Clear();
  // Once the object is destroyed and the pool is cleared, the count returns to the baseline: none
  // of the 20 connections left a descriptor open.
  EXPECT_TRUE(PumpUntil([&] { return OpenDescriptors() <= before; }));
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(KeepAliveTest, kept_form_post_ends_at_its_length_and_the_connection_carries_a_get_after_it) {
  // ReadHead and then Read(3) consume the POST head and exactly its three body bytes "a=1", before
  // the next request is read.
  ScriptedPeer peer(Script({json::array(
      {ReadHead(), Read(3), Send(LengthReply("posted")), ReadRequest(), Send(LengthReply("got")), Hold()})}));
  // The form text "a=1" makes this request a POST.
  EXPECT_TRUE(courier->getHTTP(peer.Url("/form"), peer.Port(), true, "", "", "", "a=1"));
  EXPECT_EQ(courier->Body(), "posted");
  EXPECT_EQ(Fetched(peer, "/after"), "got");
  ConnectionPool::ThisThread().Clear();
  ASSERT_TRUE(PumpUntil([&] { return peer.Connections().size() == 1; }));
  const std::string sent = peer.Received(0);
  EXPECT_THAT(sent, HasSubstr("POST http://127.0.0.1/form HTTP/1.1\r\n"));
  // The GET line follows the three body bytes directly, so the POST sent nothing after its body.
  EXPECT_THAT(sent, HasSubstr("\r\n\r\na=1GET /after HTTP/1.1\r\n"));
}

// The pool holds an idle HTTP/1.1 connection to the server; a request in HTTP/2 cleartext to it
// opens its own, which starts with the connection preface (the server closes after it), and the
// idle one stays for HTTP/1.1.
TEST_F(KeepAliveTest, http2_in_cleartext_never_takes_an_idle_http1_1_connection) {
  const std::string preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
  // The second connection reads exactly the preface's length and then closes.
  ScriptedPeer peer(Script({Answer({Send(LengthReply("one")), Hold()}), json::array({Read(preface.size()), Close()})}));
  EXPECT_EQ(Fetched(peer), "one");
  ASSERT_EQ(ConnectionPool::ThisThread().IdleCount(), size_t{1});
  // HTTP/2 is spoken from the first byte, without an upgrade.
  courier->HttpVersion("2-prior-knowledge");
  host->events.clear();
  courier->FetchURL(peer.Url("/"), peer.Port());
  ASSERT_TRUE(PumpUntil([&] { return !host->events.empty(); }));
  // The HTTP/2 request fails, since its connection closes after the preface.
  EXPECT_THAT(host->events, ElementsAre(testing::StartsWith("Error ")));
  // The idle HTTP/1.1 connection was neither taken nor dropped.
  EXPECT_EQ(ConnectionPool::ThisThread().IdleCount(), size_t{1});
  ASSERT_TRUE(PumpUntil([&] { return peer.Connections().size() == 2; }));
  // The first connection carried only its own GET.
  EXPECT_EQ(Occurrences(peer.Received(0), "GET "), size_t{1});
  EXPECT_TRUE(peer.Received(1).starts_with(preface)) << peer.Received(1);
}

}  // namespace
}  // namespace testpeer
