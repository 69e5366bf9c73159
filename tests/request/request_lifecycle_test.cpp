// The life of a request: failures before a reply, time-outs, Abort, requests started
// from inside a report, and the queue of PushURL.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/loop/MessageLoop.h"
#include "request/PeerFixture.h"

namespace testpeer {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

const std::string kTextHead = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";  // without its empty line
// Head with its terminating blank line, so any text appended to it is the body.
const std::string kTextReply = kTextHead + "\r\n";
const std::string kBigForm(8 << 20, 'f');  // more than the socket takes while the peer does not read

// An empty address fails at once with an error event, and the courier is not left busy.
TEST_F(RequestTest, empty_address_fails_at_once) {
  EXPECT_FALSE(courier->getHTTP(""));
  EXPECT_THAT(host->events, ElementsAre("Error 99 mailFormed URL []"));
  EXPECT_FALSE(courier->isBusy());
}

// SetTimeouts takes the connect limit and then the request limit, both in seconds, as the 1500 ms
// pump and the send time-out tests show.
TEST_F(RequestTest, refused_connection_is_reported_once_and_keeps_the_cookie) {
  courier->SetTimeouts(1, 5);
  courier->SetCookie("session=1");
  EXPECT_FALSE(courier->getHTTP("http://127.0.0.1/", UnusedPort()));
  PumpFor(1500ms);  // beyond the connect time-out, which still runs on the failed connection
  // Exactly one event: the connect time-out that fires later must not add a second report.
  ASSERT_EQ(host->events.size(), 1u);
  EXPECT_TRUE(host->events[0].starts_with("Error 10061 ")) << host->events[0];
  EXPECT_EQ(courier->SetCookie(), "session=1");
  EXPECT_FALSE(courier->isBusy());
}

// The peer never reads, so the 8 MiB form cannot be sent in full and the 1-second request limit
// ends the request.
TEST_F(RequestTest, request_not_sent_in_time_fails) {
  ScriptedPeer peer(Script({json::array({Hold()})}));
  courier->SetTimeouts(2, 1);
  EXPECT_FALSE(courier->getHTTP(peer.Url(), peer.Port(), true, "", "", "", kBigForm));
  EXPECT_THAT(host->events, ElementsAre("Error 99 Request timed out []"));
  EXPECT_EQ(courier->ErrorMessage(), "Request timed out");
}

// With a request limit of 0, 1.5 s of a stalled send give no event and the request is still
// running.
TEST_F(RequestTest, request_timeout_of_zero_sets_no_limit) {
  ScriptedPeer peer(Script({json::array({Hold()})}));
  courier->SetTimeouts(2, 0);
  courier->FetchURL(peer.Url(), peer.Port(), true, "", "", "", kBigForm);
  PumpFor(1500ms);
  EXPECT_TRUE(host->events.empty());
  EXPECT_TRUE(courier->isBusy());
  // Abort ends the still-running request before the test returns.
  courier->Abort();
}

// The first request stalls on the big form under a 1-second send limit. The second is started once
// the first has connected, and its peer answers only after 1.5 s. A send timer left over from the
// first would fail the second, so only the second's reply, with its tag "second", may appear.
TEST_F(RequestTest, new_request_stops_the_send_timeout_of_the_previous_one) {
  ScriptedPeer stalled(Script({json::array({Hold()})}));
  ScriptedPeer slow(Script({Answer({Pause(1500), Send(kTextReply + "late"), Close()})}));
  courier->SetTimeouts(2, 1);
  courier->FetchURL(stalled.Url(), stalled.Port(), true, "", "", "", kBigForm, "first");
  PumpUntil([&] { return stalled.Connections().size() == 1; });
  courier->FetchURL(slow.Url(), slow.Port(), true, "", "", "", "", "second");
  EXPECT_TRUE(PumpUntil([&] { return !courier->isBusy(); }));
  EXPECT_THAT(host->events, ElementsAre("Completed 1 0 late [second]"));
}

TEST_F(RequestTest, abort_ends_a_blocking_getHTTP_without_an_event) {
  ScriptedPeer peer(Script({Answer({Hold()})}));
  // A loop timer 200 ms in fires while getHTTP is blocked, which needs getHTTP to keep the message
  // loop running. The callback kills its own timer so Abort is called once.
  const uint32_t timer = platform::SetTimer(0, 200, [&](uint32_t id) {
    platform::KillTimer(id);
    courier->Abort();
  });
  // A timer id of 0 means no timer was set, and the test would otherwise block on the held peer.
  ASSERT_NE(timer, 0u);
  EXPECT_FALSE(courier->getHTTP(peer.Url(), peer.Port()));
  EXPECT_FALSE(courier->isBusy());
  // Another 300 ms of pumping shows that Abort leaves no late event behind either.
  PumpFor(300ms);
  EXPECT_TRUE(host->events.empty());
}

// The courier counts as busy while the reply's report runs, and it is free only after that report
// has returned.
TEST_F(RequestTest, busy_until_the_report_of_a_reply_has_returned) {
  ScriptedPeer peer(OneReply(kTextReply + "body"));
  std::vector<bool> busyInside;
  host->inside = [&](const std::string&) { busyInside.push_back(courier->isBusy()); };
  EXPECT_TRUE(courier->getHTTP(peer.Url(), peer.Port()));
  EXPECT_THAT(busyInside, ElementsAre(true));
  EXPECT_FALSE(courier->isBusy());
}

// A request started inside the report of the first one must survive the first's cleanup. getHTTP
// still returns true, and the courier stays busy until the second reply, tagged "next", is
// reported.
TEST_F(RequestTest, request_started_inside_a_report_is_not_overwritten) {
  ScriptedPeer first(OneReply(kTextReply + "a"));
  ScriptedPeer second(Script({Answer({Pause(200), Send(kTextReply + "b"), Close()})}));
  host->inside = [&](const std::string& event) {
    if (event == "Completed 1 0 a []") courier->FetchURL(second.Url(), second.Port(), true, "", "", "", "", "next");
  };
  EXPECT_TRUE(courier->getHTTP(first.Url(), first.Port()));
  EXPECT_TRUE(courier->isBusy());
  EXPECT_TRUE(PumpUntil([&] { return host->CountOf("Completed") == 2; }));
  EXPECT_THAT(host->events, ElementsAre("Completed 1 0 a []", "Completed 1 0 b [next]"));
  EXPECT_FALSE(courier->isBusy());
}

// The new request is started inside the first of the two 404 reports. The failure report still
// follows, getHTTP still returns false, and the new request completes after both.
TEST_F(RequestTest, request_started_inside_the_first_report_of_a_failure_status_leaves_it_a_failure) {
  ScriptedPeer first(OneReply("HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n\r\nnone"));
  ScriptedPeer second(Script({Answer({Pause(200), Send(kTextReply + "b"), Close()})}));
  host->inside = [&](const std::string& event) {
    if (event == "Completed 1 0 none []") courier->FetchURL(second.Url(), second.Port(), true, "", "", "", "", "next");
  };
  EXPECT_FALSE(courier->getHTTP(first.Url(), first.Port()));
  EXPECT_TRUE(PumpUntil([&] { return host->CountOf("Completed") == 3; }));
  EXPECT_THAT(host->events,
              ElementsAre("Completed 1 0 none []", "Completed 0 0 404 - File not found []", "Completed 1 0 b [next]"));
}

// A request started inside a report of the one before must read its reply with nothing
// of the earlier reply's state: its length, its counters or its chunk decoder.
TEST_F(RequestTest, request_started_inside_a_progress_report_reads_its_own_reply_whole) {
  // Head and 5 of 10 bytes come together, so no progress is reported yet. The other 5 bytes give
  // "Percent 100", and the peer then holds the connection open without closing.
  ScriptedPeer first(
      Script({Answer({Send(kTextHead + "Content-Length: 10\r\n\r\n01234"), Pause(150), Send("56789"), Hold()})}));
  ScriptedPeer second(OneReply(kTextHead + "Content-Length: 3\r\n\r\nabc"));
  host->inside = [&](const std::string& event) {
    if (event == "Percent 100 [first]") courier->FetchURL(second.Url(), second.Port(), true, "", "", "", "", "next");
  };
  courier->FetchURL(first.Url(), first.Port(), true, "", "", "", "", "first");
  EXPECT_TRUE(PumpUntil([&] { return host->CountOf("Completed") == 1; }));
  // "abc" completes with no progress event of its own. A length of 10 or counters left over from
  // the first reply would have held back or misreported its 3 bytes.
  EXPECT_THAT(host->events, ElementsAre("Percent 100 [first]", "Completed 1 0 abc [next]"));
  EXPECT_EQ(courier->Body(), "abc");
}

TEST_F(RequestTest, request_started_inside_the_failure_of_broken_chunks_reads_a_plain_body) {
  // "zz" is not a hex chunk size, so decoding fails with an error event, and the next request is
  // started inside it.
  ScriptedPeer first(OneReply(kTextHead + "Transfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n"));
  ScriptedPeer second(OneReply(kTextReply + "3\r\nabc\r\n0\r\n\r\n"));
  host->inside = [&](const std::string& event) {
    if (event.starts_with("Error 99 ")) courier->FetchURL(second.Url(), second.Port(), true, "", "", "", "", "next");
  };
  courier->FetchURL(first.Url(), first.Port(), true, "", "", "", "", "first");
  EXPECT_TRUE(PumpUntil([&] { return host->CountOf("Completed") == 1; }));
  ASSERT_EQ(host->events.size(), 2u);
  EXPECT_TRUE(host->events[0].starts_with("Error 99 ") && host->events[0].ends_with(" [first]")) << host->events[0];
  // The second reply has no Transfer-Encoding, so its chunk-like body is reported as received, not
  // decoded.
  EXPECT_EQ(host->events[1], "Completed 1 0 3\r\nabc\r\n0\r\n\r\n [next]");
}

// PushURL only queues a request; nothing connects in 300 ms.
TEST_F(RequestTest, pushed_request_alone_starts_nothing) {
  ScriptedPeer peer(OneReply(kTextReply + "x"));
  courier->PushURL(peer.Url(), peer.Port());
  PumpFor(300ms);
  EXPECT_TRUE(peer.Connections().empty());
  EXPECT_FALSE(courier->isBusy());
}

// The peer answers each connection alike. FetchURL starts /1, and the pushed /2 and /3 each start
// after the reply before them has been reported, in the order pushed.
TEST_F(RequestTest, queue_runs_in_order_after_each_completed_reply) {
  ScriptedPeer peer(Script({Answer({Send(kTextReply + "r"), Close()})}, true));
  courier->FetchURL(peer.Url("/1"), peer.Port(), true, "", "", "", "", "1");
  courier->PushURL(peer.Url("/2"), peer.Port(), true, "", "", "", "", "2");
  courier->PushURL(peer.Url("/3"), peer.Port(), true, "", "", "", "", "3");
  EXPECT_TRUE(PumpUntil([&] { return host->CountOf("Completed") == 3 && !courier->isBusy(); }));
  EXPECT_THAT(host->events, ElementsAre("Completed 1 0 r [1]", "Completed 1 0 r [2]", "Completed 1 0 r [3]"));
  EXPECT_TRUE(peer.Received(2).starts_with("GET /3 ")) << peer.Received(2);
}

// The first request goes to a closed port, and its failure must not start the queued request, so
// the peer never sees a connection.
TEST_F(RequestTest, failed_request_does_not_start_the_queue) {
  ScriptedPeer peer(OneReply(kTextReply + "x"));
  courier->SetTimeouts(1, 5);
  courier->FetchURL("http://127.0.0.1/", UnusedPort(), true, "", "", "", "", "1");
  courier->PushURL(peer.Url(), peer.Port(), true, "", "", "", "", "2");
  EXPECT_TRUE(PumpUntil([&] { return !courier->isBusy(); }));
  PumpFor(300ms);
  ASSERT_EQ(host->events.size(), 1u);
  EXPECT_TRUE(host->events[0].starts_with("Error 10061 ")) << host->events[0];
  EXPECT_TRUE(host->events[0].ends_with(" [1]")) << host->events[0];
  EXPECT_TRUE(peer.Connections().empty());
}

// The second queued request has a tab in its referrer. That record is dropped, and the third,
// though valid, never starts either.
TEST_F(RequestTest, queue_record_with_a_tab_is_dropped_and_nothing_further_starts) {
  ScriptedPeer peer(Script({Answer({Send(kTextReply + "r"), Close()})}, true));
  courier->FetchURL(peer.Url(), peer.Port(), true, "", "", "", "", "1");
  courier->PushURL(peer.Url(), peer.Port(), true, "", "", "tab\there", "", "2");
  courier->PushURL(peer.Url(), peer.Port(), true, "", "", "", "", "3");
  EXPECT_TRUE(PumpUntil([&] { return host->CountOf("Completed") == 1 && !courier->isBusy(); }));
  PumpFor(300ms);
  EXPECT_THAT(host->events, ElementsAre("Completed 1 0 r [1]"));
  EXPECT_EQ(peer.Connections().size(), 1u);
}

// getHTTP runs only its own request; the request queued before it is still not started after 300
// ms.
TEST_F(RequestTest, getHTTP_leaves_the_queue_alone) {
  ScriptedPeer peer(Script({Answer({Send(kTextReply + "r"), Close()})}, true));
  courier->PushURL(peer.Url(), peer.Port(), true, "", "", "", "", "queued");
  EXPECT_TRUE(courier->getHTTP(peer.Url(), peer.Port()));
  PumpFor(300ms);
  EXPECT_THAT(host->events, ElementsAre("Completed 1 0 r []"));
  EXPECT_EQ(peer.Connections().size(), 1u);
}

// The host destroys the courier inside its report, and 200 ms more of pumping show that nothing
// calls the freed object again.
TEST_F(RequestTest, object_released_inside_its_report_is_not_called_again) {
  ScriptedPeer peer(OneReply(kTextReply + "bye"));
  courier->FetchURL(peer.Url(), peer.Port());
  host->inside = [&](const std::string&) { courier.reset(); };
  EXPECT_TRUE(PumpUntil([&] { return courier == nullptr; }));
  PumpFor(200ms);
  EXPECT_THAT(host->events, ElementsAre("Completed 1 0 bye []"));
}

}  // namespace
}  // namespace testpeer
