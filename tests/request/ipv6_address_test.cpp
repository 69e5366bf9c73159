// Requests to bracketed IPv6 literals: the connection goes to the IPv6 peer, the Host
// line carries the literal as written, and redirects lead there and stay there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "request/PeerFixture.h"

namespace testpeer {
namespace {

using testing::ElementsAre;

// Status line and content type only, with no line end, so each use supplies the rest of its head,
// the blank line and the body.
const std::string kTextHead = "HTTP/1.1 200 OK\r\nContent-Type: text/plain";

TEST_F(RequestTest, an_ipv6_literal_is_connected_to_and_written_bracketed_in_the_host_line) {
  struct Case {
    std::string address;  // "PORT" stands for the peer's port
    // When true, the address names the port itself and the separate port argument is one nobody
    // listens on, so success shows the port in the address was used; when false, the separate port
    // is the peer's and the Host line carries no port.
    bool portInAddress;
    std::string hostLine;
  } cases[] = {
      {"http://[::1]:PORT/x", true, "Host: [::1]:PORT"},
      {"http://[::1]/x", false, "Host: [::1]"},
      {"http://[0:0:0:0:0:0:0:1]:PORT/x", true, "Host: [0:0:0:0:0:0:0:1]:PORT"},
  };
  for (const Case& c : cases) {
    // A fresh peer for each case listens on the IPv6 loopback only, so the reply can only arrive
    // over an IPv6 connection.
    ScriptedPeer peer(ListeningOn(OneReply(kTextHead + "\r\n\r\nsix"), "::1"));
    // Replaces the first "PORT" with the peer's port: for a peer on 40123, "Host: [::1]:PORT"
    // becomes "Host: [::1]:40123". Text without the marker comes back unchanged.
    const auto withPort = [&](std::string text) {
      const size_t at = text.find("PORT");
      return at == std::string::npos ? text : text.replace(at, 4, std::to_string(peer.Port()));
    };
    // Cleared so that ElementsAre sees only this case's report.
    host->events.clear();
    EXPECT_TRUE(courier->getHTTP(withPort(c.address), c.portInAddress ? UnusedPort() : peer.Port())) << c.address;
    EXPECT_THAT(host->events, ElementsAre("Completed 1 0 six []")) << c.address;
    const std::string request = peer.Received(0);
    EXPECT_TRUE(request.starts_with("GET /x HTTP/1.1\r\n")) << request;
    // The CRLF on both sides makes the whole line match, so "[::1]:4" cannot pass as a prefix of a
    // longer port.
    EXPECT_NE(request.find("\r\n" + withPort(c.hostLine) + "\r\n"), std::string::npos) << request;
  }
}

TEST_F(RequestTest, a_redirect_to_an_ipv6_literal_is_followed_and_a_path_then_stays_there) {
  // The target serves two connections in turn: the first answers /there with a relative redirect
  // to /final, and the second delivers the body. Each closes after its answer.
  ScriptedPeer target(ListeningOn(Script({Answer({Send("HTTP/1.1 301 Moved\r\nLocation: /final\r\n\r\n"), Close()}),
                                          Answer({Send(kTextHead + "\r\n\r\narrived"), Close()})}),
                                  "::1"));
  // Bracketed literal plus port, used both in the first peer's Location and in the Host line
  // expected at the target.
  const std::string targetHost = "[::1]:" + std::to_string(target.Port());
  ScriptedPeer first(OneReply("HTTP/1.1 302 Found\r\nLocation: http://" + targetHost + "/there\r\n\r\n"));
  EXPECT_TRUE(courier->getHTTP(first.Url("/start"), first.Port()));
  EXPECT_THAT(host->events, ElementsAre("Completed 1 0 arrived []"));
  // Two connections on the target show that the relative /final was resolved against the IPv6
  // target and not against the first peer.
  ASSERT_EQ(target.Connections().size(), 2u);
  EXPECT_TRUE(target.Received(0).starts_with("GET /there HTTP/1.1\r\n")) << target.Received(0);
  EXPECT_TRUE(target.Received(1).starts_with("GET /final HTTP/1.1\r\n")) << target.Received(1);
  // Both requests carry the bracketed literal and port, including the one that followed the
  // relative redirect.
  for (size_t connection : {0u, 1u}) {
    EXPECT_NE(target.Received(connection).find("\r\nHost: " + targetHost + "\r\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace testpeer
