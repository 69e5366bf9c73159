// HTTP/2 faults from a scripted server (h2_fault_peer.py, its certificate from the TLS
// fixture's test PKI): each fails the request it concerns with one error, leaves any other
// request alone, and ends within a bound of time and memory.
#include <sys/resource.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "netcourier/request/RequestErrors.h"
#include "platform/net/WinsockErrors.h"
#include "secure/ComparedReplies.h"
#include "secure/Http2FaultPeer.h"
#include "secure/TlsNginxTest.h"

namespace testpeer {
namespace {

using platform::net::WinsockErrorText;
using testing::ElementsAre;

constexpr auto kBound = std::chrono::seconds(20);

// The peak resident memory means little under AddressSanitizer, which holds freed blocks back.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryMeasured = false;
#else
constexpr bool kMemoryMeasured = true;
#endif

long PeakKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The process's peak grew by less than `bound` KiB since `before`.
void ExpectPeakGrowthUnder(long before, long bound, const std::string& what) {
  if (kMemoryMeasured) {
    EXPECT_LT(PeakKib() - before, bound) << what << ": KiB of peak resident memory more";
  }
}

class Http2FaultTest : public TlsTest {
 protected:
  static void SetUpTestSuite() {
    if (kState.contains("files"))
      peer = std::make_unique<Http2FaultPeer>(kState["files"]["tls"], kState["files"]["tls_key"]);
  }
  static void TearDownTestSuite() { peer.reset(); }

  void SetUp() override {
    TlsTest::SetUp();
    ASSERT_TRUE(peer);
    courier->HttpVersion("2");
  }

  // A second request object beside the first, as a host with two of them has.
  struct Bystander {
    std::shared_ptr<netcourier::Netcourier> courier = netcourier::Netcourier::Create();
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
  };
  static std::unique_ptr<Bystander> Another() {
    auto other = std::make_unique<Bystander>();
    other->courier->Advise(other->host);
    other->courier->CAFile(kState["files"]["ca"]);
    other->courier->SetTimeouts(10, 10);
    other->courier->HttpVersion("2");
    return other;
  }

  static std::string Url(const std::string& path) { return "https://127.0.0.1" + path; }
  static netcourier::HttpRequest Upload(std::string method, const std::string& path, int port, std::string body) {
    netcourier::HttpRequest request;
    request.method = std::move(method);
    request.URL = Url(path);
    request.port = port;
    request.body = std::move(body);
    return request;
  }

  // The request's outcome, within the bound.
  std::vector<std::string> Fetched(const std::string& path) {
    host->events.clear();
    courier->FetchURL(Url(path), peer->Port());
    EXPECT_TRUE(PumpUntil([&] { return !courier->isBusy(); }, kBound)) << path << " still runs";
    return WithoutProgress(host->events);
  }

  static inline std::unique_ptr<Http2FaultPeer> peer;
};

// One error for the reset stream, and the request beside it completes. A GET refused before its
// reply began goes once more, and is refused again.
TEST_F(Http2FaultTest, a_reset_stream_fails_its_request_alone_before_or_after_part_of_the_body) {
  const std::string reset = "The server reset the HTTP/2 stream: ";
  const struct {
    std::string path;
    std::string error;
  } cases[] = {{"/reset/7/before", std::string(netcourier::kHttp2Refused)},
               {"/reset/2/before", reset + "INTERNAL_ERROR"},
               {"/reset/7/after", reset + "REFUSED_STREAM"},
               {"/reset/2/after", reset + "INTERNAL_ERROR"}};
  for (const auto& c : cases) {
    const std::unique_ptr<Bystander> other = Another();
    host->events.clear();
    courier->FetchURL(Url(c.path), peer->Port());
    other->courier->FetchURL(Url("/fine"), peer->Port());
    ASSERT_TRUE(PumpUntil([&] { return !courier->isBusy() && !other->courier->isBusy(); }, kBound)) << c.path;
    EXPECT_THAT(WithoutProgress(host->events), ElementsAre("Error 99 " + c.error + " []")) << c.path;
    EXPECT_THAT(WithoutProgress(other->host->events), ElementsAre("Completed 1 0 fine\n []")) << c.path;
  }
}

// The server gave up on the connection with part of the reply sent: the POST may have had its
// effect, so it fails once and is not sent again.
TEST_F(Http2FaultTest, goaway_with_an_error_mid_reply_fails_a_post_once_without_sending_it_again) {
  host->events.clear();
  EXPECT_FALSE(courier->getHTTP(Url("/goaway"), peer->Port(), true, "", "", "", "a=1&b=2"));
  EXPECT_THAT(WithoutProgress(host->events),
              ElementsAre("Error 99 The server ended the HTTP/2 connection: INTERNAL_ERROR []"));
  PumpFor(std::chrono::milliseconds(300));
  EXPECT_THAT(WithoutProgress(host->events), testing::SizeIs(1));
  const std::vector<std::string> requests = peer->Requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "POST /goaway"), 1);
}

// The connection ends under three streams, each with part of its reply: every request fails
// once, with the end's reason, and none is sent again.
TEST_F(Http2FaultTest, a_connection_closed_or_reset_under_three_streams_fails_each_request_once) {
  const int32_t reset = platform::net::WinsockErrorFromErrno(ECONNRESET);
  const struct {
    std::string path;
    std::string error;
  } cases[] = {{"/cut/close", "Error 99 " + std::string(netcourier::kHttp2ClosedEarly) + " []"},
               {"/cut/reset", "Error " + std::to_string(reset) + " " + std::string(WinsockErrorText(reset)) + " []"}};
  for (const auto& c : cases) {
    const std::unique_ptr<Bystander> requests[] = {Another(), Another(), Another()};
    for (const auto& request : requests) request->courier->FetchURL(Url(c.path), peer->Port());
    const auto allEnded = [&] {
      return std::none_of(std::begin(requests), std::end(requests), [](const auto& r) { return r->courier->isBusy(); });
    };
    ASSERT_TRUE(PumpUntil(allEnded, kBound)) << c.path;
    PumpFor(std::chrono::milliseconds(300));
    for (const auto& request : requests) {
      EXPECT_THAT(WithoutProgress(request->host->events), ElementsAre(c.error)) << c.path;
    }
    const std::vector<std::string> seen = peer->Requests();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "GET " + c.path), 3) << c.path;
  }
}

// The upload waits for a window that never opens: the request's time-out ends it.
TEST_F(Http2FaultTest, a_server_that_never_opens_its_window_is_bounded_by_the_request_time_out) {
  courier->SetTimeouts(10, 1);
  host->events.clear();
  courier->FetchRequest(Upload("PUT", "/stall", peer->Port(), std::string(1 << 20, 'u')));
  ASSERT_TRUE(PumpUntil([&] { return !courier->isBusy(); }, kBound));
  EXPECT_THAT(WithoutProgress(host->events),
              ElementsAre("Error 99 " + std::string(netcourier::kRequestTimedOut) + " []"));
}

// Requests queued behind the server's one concurrent stream while the first reply is held past
// their request time-out: the time-out counts from when each stream goes, so the POST succeeds
// and the PUT whose window never opens fails at its time-out all the same. A PUT to a stalled
// stream of the other server, its time-out started after theirs, shows when that has passed.
TEST_F(Http2FaultTest, requests_queued_behind_the_stream_limit_time_out_only_from_their_sending) {
  const Http2FaultPeer limited(kState["files"]["tls"], kState["files"]["tls_key"], Http2FaultPeer::Mode::OneStream);
  const std::unique_ptr<Bystander> post = Another(), stalled = Another(), clock = Another();
  courier->FetchURL(Url("/held"), limited.Port());
  post->courier->SetTimeouts(10, 1);
  post->courier->FetchRequest(Upload("POST", "/fine", limited.Port(), "a=1&b=2"));
  stalled->courier->SetTimeouts(10, 1);
  stalled->courier->FetchRequest(Upload("PUT", "/stall", limited.Port(), std::string(1 << 20, 'u')));
  ASSERT_TRUE(PumpUntil([&] { return !limited.Requests().empty(); }, kBound));

  clock->courier->SetTimeouts(10, 1);
  clock->courier->FetchRequest(Upload("PUT", "/stall", peer->Port(), std::string(1 << 20, 'u')));
  ASSERT_TRUE(PumpUntil([&] { return !clock->courier->isBusy(); }, kBound));
  const std::string timedOut = "Error 99 " + std::string(netcourier::kRequestTimedOut) + " []";
  ASSERT_THAT(WithoutProgress(clock->host->events), ElementsAre(timedOut));
  EXPECT_THAT(limited.Requests(), ElementsAre("GET /held"));

  limited.Release();
  ASSERT_TRUE(
      PumpUntil([&] { return !courier->isBusy() && !post->courier->isBusy() && !stalled->courier->isBusy(); }, kBound));
  EXPECT_THAT(WithoutProgress(host->events), ElementsAre("Completed 1 0 held\n []"));
  EXPECT_THAT(WithoutProgress(post->host->events), ElementsAre("Completed 1 0 fine\n []"));
  EXPECT_THAT(WithoutProgress(stalled->host->events), ElementsAre(timedOut));
  EXPECT_THAT(limited.Requests(), ElementsAre("GET /held", "POST /fine", "PUT /stall"));
}

// A server that agrees to h2 and then says nothing: the requests waiting for its SETTINGS end
// at the connect time-out, one error each, instead of waiting for ever.
TEST_F(Http2FaultTest, a_server_that_never_sends_its_settings_is_bounded_by_the_connect_time_out) {
  const Http2FaultPeer silent(kState["files"]["tls"], kState["files"]["tls_key"], Http2FaultPeer::Mode::Silent);
  const std::unique_ptr<Bystander> other = Another();
  host->events.clear();
  for (const auto& courierOf : {courier, other->courier}) {
    courierOf->SetTimeouts(1, 10);
    courierOf->FetchURL(Url("/fine"), silent.Port());
  }
  ASSERT_TRUE(PumpUntil([&] { return !courier->isBusy() && !other->courier->isBusy(); }, kBound));
  const std::string error = "Error 99 " + std::string(netcourier::kHttp2NoSettings) + " []";
  EXPECT_THAT(host->events, ElementsAre(error));
  EXPECT_THAT(other->host->events, ElementsAre(error));
}

TEST_F(Http2FaultTest, a_reply_head_over_the_limit_fails_the_request) {
  const long before = PeakKib();
  EXPECT_THAT(Fetched("/huge-head"), ElementsAre("Error 99 " + std::string(netcourier::kHeadTooLarge) + " []"));
  ExpectPeakGrowthUnder(before, 16 << 10, "a head over the limit");
}

// Floods of frames the client must answer or account for: the connection either bears them
// and the reply arrives, or fails with the library's reason, and memory stays bounded.
TEST_F(Http2FaultTest, floods_of_frames_end_in_bounded_time_and_memory) {
  const struct {
    std::string path;
    std::string outcome;
  } cases[] = {
      {"/continuation-flood", "Error 99 HTTP/2: Too many CONTINUATION frames following a HEADER frame []"},
      {"/push-reset-flood", "Error 99 HTTP/2: Protocol error []"},
      {"/ping-flood", "Error 99 HTTP/2: Flooding was detected in this HTTP/2 session, and it must be closed []"},
  };
  for (const auto& c : cases) {
    const long before = PeakKib();
    EXPECT_THAT(Fetched(c.path), ElementsAre(c.outcome)) << c.path;
    ExpectPeakGrowthUnder(before, 64 << 10, c.path);
  }
}

}  // namespace
}  // namespace testpeer
