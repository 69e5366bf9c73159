// A python3 peer on 127.0.0.1 that answers each connection with a scripted list of
// actions (scripted_peer.py) and records what the client sent.
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>

namespace testpeer {

class ScriptedPeer {
 public:
  // script: {"connections": [[action, ...], ...], "repeat_last": bool}
  explicit ScriptedPeer(const nlohmann::json& script);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  int Port() const { return port_; }
  std::string Url(const std::string& path = "/") const;
  // The connections finished so far: {"received": hex, "eof": [bool, ...]} each.
  nlohmann::json Connections() const;
  // The bytes the client sent on one connection.
  std::string Received(size_t connection) const;

 private:
  std::string folder_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// Bytes travel to and from the peer in hexadecimal, as JSON carries no raw bytes.
std::string Hex(const std::string& bytes);

}  // namespace testpeer
