// Helpers for the socket tests: bounded waits on the thread's message loop, the
// scripted python3 peer on 127.0.0.1, and a confined resolver.
#pragma once

#include <chrono>
#include <string>

#include "platform/loop_test_support.h"
#include "support/ScriptedPeer.h"

namespace nettest {

using namespace std::chrono_literals;

using loop_test::PumpFor;
using loop_test::PumpUntil;
using testpeer::ScriptedPeer;
using testpeer::UnusedPort;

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

}  // namespace nettest
