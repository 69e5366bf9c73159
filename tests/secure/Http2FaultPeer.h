// The misbehaving HTTP/2 server of h2_fault_peer.py as a process of the test's own: its port,
// and the requests it has seen.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testpeer {

class Http2FaultPeer {
 public:
  // Serving TLS with the certificate and key of the test PKI; a silent one never sends a frame.
  Http2FaultPeer(const std::string& certificate, const std::string& key, bool silent = false);
  ~Http2FaultPeer();
  Http2FaultPeer(const Http2FaultPeer&) = delete;
  Http2FaultPeer& operator=(const Http2FaultPeer&) = delete;

  int Port() const { return port_; }
  // "<method> <path>" for each request that has arrived so far.
  std::vector<std::string> Requests() const;

 private:
  std::string log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace testpeer
