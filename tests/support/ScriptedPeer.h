// A python3 peer on 127.0.0.1 (or ::1) that answers each connection with a scripted list of
// actions (scripted_peer.py) and records what the client sent; the socket, request, proxy
// and secure-channel tests all talk to it.
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace testpeer {

using nlohmann::json;

class ScriptedPeer {
 public:
  // script: {"connections": [[action, ...], ...], "repeat_last": bool}, or SilentUdp().
  explicit ScriptedPeer(const json& script);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  int Port() const { return port_; }
  std::string Url(const std::string& path = "/") const;
  // The connections finished so far: {"received": hex, "eof": [bool, ...]} each.
  json Connections() const;
  // The bytes the client sent on one connection.
  std::string Received(size_t connection) const;

 private:
  std::string folder_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// Bytes travel to and from the peer in hexadecimal, as JSON carries no raw bytes.
std::string Hex(const std::string& bytes);

// The actions of a connection.
inline json Send(const std::string& bytes) { return json::array({"send", Hex(bytes)}); }
inline json Pause(int ms) { return json::array({"pause", ms}); }
inline json ExpectEof(int ms = 3000) { return json::array({"expect_eof", ms}); }
inline json ExpectNoEof(int ms) { return json::array({"expect_no_eof", ms}); }
inline json ReadRequest() { return json::array({"read_request"}); }
inline json ReadHead() { return json::array({"read_head"}); }
inline json Read(size_t count) { return json::array({"read", count}); }
inline json Hold() { return json::array({"hold"}); }
inline json Close() { return json::array({"close"}); }
inline json Reset() { return json::array({"reset"}); }
inline json Drip(const std::string& bytes, int ms) { return json::array({"drip", Hex(bytes), ms}); }

// One connection: read the request, then the actions.
inline json Answer(std::vector<json> actions) {
  json connection = json::array({ReadRequest()});
  for (json& action : actions) connection.push_back(std::move(action));
  return connection;
}

// A peer that answers each connection in turn.
inline json Script(std::vector<json> connections, bool repeatLast = false) {
  return json{{"connections", connections}, {"repeat_last", repeatLast}};
}

// A peer that answers one connection with one complete reply and closes.
inline json OneReply(const std::string& reply) { return Script({Answer({Send(reply), Close()})}); }

// A UDP peer that takes every datagram and never answers: a DNS server gone silent.
inline json SilentUdp() { return json{{"silent_udp", true}}; }

// A name server on 127.0.0.1 (UDP) that answers A and AAAA questions for the names
// given, each with its addresses ("::1", "127.0.0.1"), and "no such name" for others.
inline json NameServer(const json& names) { return json{{"dns", names}}; }

// The script listening on `host` instead of 127.0.0.1 ("::1": an IPv6 peer).
inline json ListeningOn(json script, const std::string& host) {
  script["host"] = host;
  return script;
}

// Starts a peer program (argv[0] found on PATH) that writes "PORT <n>" first to its standard
// output: its process id and that port. Stopped by StopPeerProcess.
std::pair<pid_t, int> StartPeerProcess(std::vector<std::string> argv);
void StopPeerProcess(pid_t pid);

// A TCP port on 127.0.0.1 that nobody listens on.
int UnusedPort();

}  // namespace testpeer
