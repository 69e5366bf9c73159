// What the caller's values may do to the request head: credentials and the cookie stay
// with the origin the caller addressed, and a value that would end a line early is refused
// before anything is sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "request/PeerFixture.h"

namespace testpeer {
namespace {

using testing::ElementsAre;

// The User-Agent line a courier sends when none is set; every expected head below contains it.
const std::string kAgentLine = "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)\r\n";
const std::string kTextReply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\ndone";
// The cookie line and the Authorization line the courier sends for the cookie and credentials
// these tests set, compared verbatim.
const std::string kSecretLines = "Cookie: sid=42\r\nAuthorization: Basic YWxpY2U6czNjcmV0\r\n";

// Builds the exact head of a bodiless GET: the request line, agent, Host, Connection and Accept
// lines, then the two secret lines only when withSecrets is true.
std::string GetText(const std::string& target, const std::string& host, bool withSecrets) {
  return "GET " + target + " HTTP/1.1\r\n" + kAgentLine + "Host: " + host + "\r\nConnection: close\r\nAccept: */*\r\n" +
         (withSecrets ? kSecretLines : "") + "\r\n";
}

std::string Redirect(const std::string& location) {
  return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
}

// The caller asks http://127.0.0.1/start on the origin peer's port; a location without a
// port goes to that port too. "{other}" is the port of a second peer.
struct RedirectCase {
  std::string name;
  std::string location;
  bool toOtherPeer;
  std::string hostLine;
  bool sameOrigin;
};

// localhost on the same port still counts as another origin: hosts are compared by name, not by
// address.
const RedirectCase kRedirects[] = {
    {"path", "/x", false, "127.0.0.1", true},
    {"absolute_same_origin", "http://127.0.0.1/x", false, "127.0.0.1", true},
    {"other_port", "http://127.0.0.1:{other}/x", true, "127.0.0.1:{other}", false},
    {"other_host_same_port", "http://localhost/x", false, "localhost", false},
    {"other_host_and_port", "http://localhost:{other}/x", true, "localhost:{other}", false},
};

// Only the first "{other}" is replaced, 7 being its length; text without it comes back unchanged.
std::string WithPort(std::string text, int port) {
  const size_t mark = text.find("{other}");
  if (mark != std::string::npos) text.replace(mark, 7, std::to_string(port));
  return text;
}

// One origin peer answers every case in turn (the redirect, then the target when it is
// on that peer); the other peer answers each request that reaches it.
TEST_F(RequestTest, credentials_and_cookie_follow_a_redirect_only_to_the_same_origin_unless_trusted) {
  // Each request that reaches this peer gets the text reply.
  ScriptedPeer other(Script({Answer({Send(kTextReply), Close()})}, true));
  std::vector<json> originAnswers;
  // Origin replies are queued in the order the loop below uses them: for each case, untrusted then
  // trusted, a redirect and, when the target is the origin, its reply.
  for (const RedirectCase& c : kRedirects) {
    for (int trusted = 0; trusted < 2; ++trusted) {
      originAnswers.push_back(Answer({Send(Redirect(WithPort(c.location, other.Port()))), Close()}));
      if (!c.toOtherPeer) originAnswers.push_back(Answer({Send(kTextReply), Close()}));
    }
  }
  // The origin is built after the other peer so its redirects can name that peer's port.
  ScriptedPeer origin(Script(originAnswers));
  // Running counts of connections at each peer give the index of each request's record.
  size_t atOrigin = 0, atOther = 0;
  for (const RedirectCase& c : kRedirects) {
    for (const bool trusted : {false, true}) {
      SCOPED_TRACE(c.name + (trusted ? " trusted" : ""));
      host->events.clear();
      courier->LocationTrusted(trusted);
      courier->SetCookie("sid=42");
      EXPECT_TRUE(courier->getHTTP(origin.Url("/start"), origin.Port(), true, "alice", "s3cret"));
      EXPECT_THAT(host->events, ElementsAre("Completed 1 0 done []"));

      // The redirecting request is always the origin's next connection; the target's request is
      // the next one at whichever peer it reaches.
      const size_t first = atOrigin++;
      const ScriptedPeer& target = c.toOtherPeer ? other : origin;
      const size_t index = c.toOtherPeer ? atOther++ : atOrigin++;
      ASSERT_TRUE(
          PumpUntil([&] { return origin.Connections().size() > first && target.Connections().size() == index + 1; }));
      // The first request always carries the cookie and credentials.
      EXPECT_EQ(origin.Received(first), GetText("/start", "127.0.0.1", true));
      // The redirected request carries them only for the same origin or when the location is
      // trusted.
      EXPECT_EQ(target.Received(index), GetText("/x", WithPort(c.hostLine, other.Port()), c.sameOrigin || trusted));
    }
  }
}

TEST_F(RequestTest, a_redirect_to_another_origin_keeps_the_credentials_for_one_back_to_the_origin) {
  ScriptedPeer other(OneReply(Redirect("http://127.0.0.1/back")));
  ScriptedPeer origin(
      Script({Answer({Send(Redirect("http://localhost:" + std::to_string(other.Port()) + "/x")), Close()}),
              Answer({Send(kTextReply), Close()})}));
  courier->SetCookie("sid=42");
  EXPECT_TRUE(courier->getHTTP(origin.Url("/start"), origin.Port(), true, "alice", "s3cret"));
  ASSERT_TRUE(PumpUntil([&] { return origin.Connections().size() == 2 && other.Connections().size() == 1; }));
  // The secrets are dropped at the other origin and sent again once the chain returns to the
  // origin the caller addressed.
  EXPECT_EQ(other.Received(0), GetText("/x", "localhost:" + std::to_string(other.Port()), false));
  EXPECT_EQ(origin.Received(1), GetText("/back", "127.0.0.1", true));
}

// Each value is set on a fresh object and a GET is made for the peer's address.
struct UnsafeCase {
  std::string name;
  // Applies a setting to the fresh courier, given the peer's port for a proxy that points at the
  // peer.
  std::function<void(netcourier::Netcourier&, int port)> set;
  std::string path = "/";
  std::string user{}, password{}, referrer{};
  // The name of the refused value, which closes the expected error message.
  std::string error;
};

std::vector<UnsafeCase> UnsafeCases() {
  const auto none = [](netcourier::Netcourier&, int) {};
  // Points the courier at the peer as its proxy with the given user and password, so those values
  // are checked.
  const auto proxy = [](std::string user, std::string password) {
    return [=](netcourier::Netcourier& courier, int port) {
      courier.UseProxy(1);
      courier.ProxySetting("127.0.0.1", port, user, password, "");
    };
  };
  // The designated initializers must follow the members' declared order. In the password case the
  // user is valid, so only the password is named.
  return {
      {.name = "crlf_in_the_address", .set = none, .path = "/a\r\nX-Injected: 1", .error = "URL"},
      {.name = "lf_in_the_address", .set = none, .path = "/a\nX-Injected: 1", .error = "URL"},
      {.name = "nul_in_the_address", .set = none, .path = std::string("/a\0b", 4), .error = "URL"},
      {.name = "cr_in_the_user", .set = none, .user = "al\rice", .error = "UserName"},
      {.name = "lf_in_the_password", .set = none, .user = "alice", .password = "s3\ncret", .error = "Password"},
      {.name = "crlf_in_the_referrer", .set = none, .referrer = "http://r/\r\nX-Injected: 1", .error = "Referrer"},
      {.name = "crlf_in_the_agent",
       .set = [](netcourier::Netcourier& courier, int) { courier.Agent("probe\r\nX-Injected: 1"); },
       .error = "Agent"},
      {.name = "second_request_in_the_cookie",
       .set = [](netcourier::Netcourier& courier,
                 int) { courier.SetCookie("sid=42\r\n\r\nGET /second HTTP/1.1\r\nHost: 127.0.0.1"); },
       .error = "SetCookie"},
      {.name = "nul_in_the_cookie",
       .set = [](netcourier::Netcourier& courier, int) { courier.SetCookie(std::string("a\0b", 3)); },
       .error = "SetCookie"},
      {.name = "crlf_in_the_proxy_user", .set = proxy("u\r\nX-Injected: 1", "p"), .error = "the proxy's UserName"},
      {.name = "lf_in_the_proxy_password", .set = proxy("u", "p\n"), .error = "the proxy's Password"},
  };
}

// After each refused request a sound one is made: the peer's connections are those alone.
TEST(RequestHeadValues, each_value_with_cr_lf_or_nul_fails_with_one_error_and_nothing_is_sent) {
  // The peer answers every connection alike.
  ScriptedPeer peer(Script({Answer({Send(kTextReply), Close()})}, true));
  // Counts sound requests. Any byte sent by a refused request would add a connection, shift the
  // indices and fail the comparison below.
  size_t sound = 0;
  for (const UnsafeCase& c : UnsafeCases()) {
    SCOPED_TRACE(c.name);
    // A fresh courier and host per case keep one case's setting from reaching the next.
    const auto courier = netcourier::Netcourier::Create();
    const auto host = std::make_shared<RecordingHost>();
    courier->Advise(host);
    c.set(*courier, peer.Port());
    EXPECT_FALSE(courier->getHTTP(peer.Url(c.path), peer.Port(), true, c.user, c.password, c.referrer));
    const std::string message = "CR, LF or NUL in " + c.error;
    EXPECT_THAT(host->events, ElementsAre("Error 99 " + message + " []"));
    EXPECT_EQ(courier->ErrorMessage(), message);
    EXPECT_FALSE(courier->isBusy());

    const std::string next = "/next" + std::to_string(sound);
    // The sound request comes from yet another fresh courier with default settings, so its head
    // holds no secrets.
    EXPECT_TRUE(netcourier::Netcourier::Create()->getHTTP(peer.Url(next), peer.Port()));
    ASSERT_TRUE(PumpUntil([&] { return peer.Connections().size() == sound + 1; }));
    EXPECT_EQ(peer.Received(sound++), GetText(next, "127.0.0.1", false));
  }
}

// A CRLF would split the queue record, and its tail could later be popped as a request of
// its own, here with the credentials; a bare LF would fail only when popped.
TEST_F(RequestTest, a_pushed_request_with_an_unsafe_value_is_refused_at_once_and_nothing_of_it_is_queued) {
  ScriptedPeer peer(Script({Answer({Send(kTextReply), Close()}), Answer({Send(kTextReply), Close()})}));
  // The user and password here would ride along if the tail after the CRLF were queued as a
  // request of its own.
  courier->PushURL(peer.Url("/b\r\nhttp://127.0.0.1/injected"), peer.Port(), true, "alice", "s3cret", "", "", "2");
  courier->PushURL(peer.Url("/c\nX-Injected: 1"), peer.Port(), true, "", "", "", "", "3");
  // The error below names this argument postQuery.
  courier->PushURL(peer.Url("/d"), peer.Port(), true, "", "", "", "x\r\nhttp://127.0.0.1/injected", "4");
  courier->FetchURL(peer.Url("/a"), peer.Port(), true, "", "", "", "", "1");
  EXPECT_TRUE(PumpUntil([&] { return !courier->isBusy(); }));
  courier->FetchURL(peer.Url("/e"), peer.Port(), true, "", "", "", "", "5");
  EXPECT_TRUE(PumpUntil([&] { return !courier->isBusy(); }));
  // The three refusals come before request 1 completes, so they happened at push time. After 1
  // completes nothing is left in the queue until 5 is fetched.
  EXPECT_THAT(host->events, ElementsAre("Error 99 CR, LF or NUL in URL [2]", "Error 99 CR, LF or NUL in URL [3]",
                                        "Error 99 CR, LF or NUL in postQuery [4]", "Completed 1 0 done [1]",
                                        "Completed 1 0 done [5]"));
  ASSERT_TRUE(PumpUntil([&] { return peer.Connections().size() == 2; }));
  // The peer sees only /a and /e, both without secrets.
  EXPECT_EQ(peer.Received(0), GetText("/a", "127.0.0.1", false));
  EXPECT_EQ(peer.Received(1), GetText("/e", "127.0.0.1", false));
}

TEST_F(RequestTest, blanks_in_the_path_and_query_are_sent_as_percent_20) {
  ScriptedPeer peer(OneReply(kTextReply));
  EXPECT_TRUE(courier->getHTTP(peer.Url("/a b/c?q=x y"), peer.Port()));
  ASSERT_TRUE(PumpUntil([&] { return peer.Connections().size() == 1; }));
  // Each blank becomes %20 in both path and query, and the rest of the target is kept.
  EXPECT_EQ(peer.Received(0), GetText("/a%20b/c?q=x%20y", "127.0.0.1", false));
}

}  // namespace
}  // namespace testpeer
