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
  // The connections finished so far: {"received": text, "eof": [bool, ...]} each.
  nlohmann::json Connections() const;
  // The bytes the client sent on one connection.
  std::string Received(size_t connection) const;

 private:
  std::string folder_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// JSON texts are UTF-8: bytes travel to and from the peer as code points 0-255.
std::string BytesToJsonText(const std::string& bytes);
std::string JsonTextToBytes(const std::string& text);

// Text of a reply head and body joined as a server sends them.
std::string Reply(const std::string& head, const std::string& body = {});

}  // namespace testpeer
