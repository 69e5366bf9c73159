// The misbehaving HTTP/2 server of h2_fault_peer.py as a process of the test's own: its port,
// and the requests it has seen.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testpeer {

class Http2FaultPeer {
 public:
  enum class Mode {
    Faults,     // as the request's path asks
    Silent,     // never sends a frame
    OneStream,  // as the path asks, with one concurrent stream allowed
  };
  // Serving TLS with the certificate and key of the test PKI.
  Http2FaultPeer(const std::string& certificate, const std::string& key, Mode mode = Mode::Faults);
  ~Http2FaultPeer();
  Http2FaultPeer(const Http2FaultPeer&) = delete;
  Http2FaultPeer& operator=(const Http2FaultPeer&) = delete;

  int Port() const { return port_; }
  // "<method> <path>" for each request that has arrived so far.
  std::vector<std::string> Requests() const;
  // The replies to /held go.
  void Release() const;

 private:
  std::string log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace testpeer
