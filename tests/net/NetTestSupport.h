// Helpers for the socket tests: bounded waits on the thread's message loop, and
// scripted python3 peers on 127.0.0.1.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/loop_test_support.h"

namespace nettest {

using namespace std::chrono_literals;

using loop_test::PumpFor;
using loop_test::PumpUntil;

// A python3 script run as a peer. The script prints its listening port on the first
// line of its output; the rest of the output is read by Output().
class ScriptPeer {
 public:
  explicit ScriptPeer(const std::string& script, const std::vector<std::string>& args = {});
  ~ScriptPeer();
  ScriptPeer(const ScriptPeer&) = delete;
  ScriptPeer& operator=(const ScriptPeer&) = delete;

  int Port() const { return port_; }
  // Waits (bounded) for the script to end and returns what it printed after the port.
  std::string Output(std::chrono::milliseconds limit = 10s);

 private:
  int pid_ = -1;
  int out_ = -1;
  int port_ = 0;
  std::string pending_;
};

// Sets NETCOURIER_DNS for the life of the object. Each thread's resolver reads it when
// the thread makes its first lookup, so a test that needs it runs in a thread of its own.
class DnsOverride {
 public:
  explicit DnsOverride(const std::string& value);
  ~DnsOverride();
  DnsOverride(const DnsOverride&) = delete;
  DnsOverride& operator=(const DnsOverride&) = delete;

 private:
  std::string saved_;
};

// A DNS server on 127.0.0.1 that takes every query and never answers.
extern const char* const kSilentDnsPeer;

// A TCP port on 127.0.0.1 that nobody listens on.
int UnusedPort();

}  // namespace nettest
